/*
 * Checks LoadBmpImage against files made by EncodeBmp. One parameterized suite writes a known
 * picture in every layout at three sizes, checks what CheckBmp reports and then compares the
 * loaded pixels with the source. Another expects damaged or foreign input to throw EBmpError with
 * an exact message. The remaining tests patch or replace bytes of an encoded file to pin down
 * colours and run-length cases that the encoder does not produce by itself.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/BmpCheck.h"
#include "core/LittleEndian.h"
#include "image/BmpImage.h"
#include "image/BmpEncode.h"
#include "image/TestImages.h"

using namespace tvr;
using namespace tvr::test;

namespace {

struct FormatCase {
  TBmpLayout Layout;
  int Width, Height;
};

// GoogleTest finds this by argument type, so it has to stay in the namespace of FormatCase;
// without it, failures would print raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.Layout.Name << ' ' << c.Width << 'x' << c.Height; }

std::vector<FormatCase> FormatCases() {
  std::vector<FormatCase> cases;
  for (const TBmpLayout& layout : AllBmpLayouts()) {
    // Width 37 needs row padding at every depth but 32 bits, and leaves the last pixel byte partly
    // filled at 1 and 4 bits.
    for (auto [w, h] : {std::pair{1, 1}, {3, 2}, {37, 5}}) cases.push_back({layout, w, h});
  }
  return cases;
}

// 13 and 200 are fewer than the 16 and 256 colours the depths allow, so the files carry short
// colour tables.
int Colours(int bits) { return bits == 1 ? 2 : bits == 4 ? 13 : 200; }

class BmpFormats : public ::testing::TestWithParam<FormatCase> {};

// The headers are checked first, so that a wrong field is reported as such and not as wrong
// pixels. The allowance of 7 for 16-bit layouts is what a 5-bit channel can lose: 7 >> 3 is 0 and
// loads as 0.
TEST_P(BmpFormats, LoadsThePixelsWritten) {
  const FormatCase& c = GetParam();
  const TBmpLayout& layout = c.Layout;
  const QImage source = layout.BitCount <= 8 ? IndexedPicture(c.Width, c.Height, Colours(layout.BitCount))
                                             : RgbPicture(c.Width, c.Height);
  const std::vector<uint8_t> bytes = EncodeBmp(source, layout);

  const TBmpCheck check = CheckBmp(bytes.data(), bytes.size());
  ASSERT_TRUE(check.Ok()) << check.Error;
  EXPECT_EQ(check.Info.Width, c.Width);
  EXPECT_EQ(check.Info.Height, c.Height);
  EXPECT_EQ(check.Info.TopDown, IsTopDown(layout));
  EXPECT_EQ(check.Info.BitCount, layout.BitCount);
  EXPECT_EQ(check.Info.Compression, layout.Compression);
  EXPECT_EQ(check.Info.HeaderSize, layout.HeaderSize);

  const QImage image = LoadBmpImage(bytes.data(), bytes.size());
  ASSERT_FALSE(image.isNull());
  // 16-bit channels keep 5 or 6 bits; everything else comes back exactly.
  EXPECT_LE(ChannelDistance(image, source), layout.BitCount == 16 ? 7 : 0);
  if (layout.BitCount <= 8) {
    // The loaded table has a fixed length whatever the file stores: a 4-bit file with 13 colours
    // still gives 256.
    EXPECT_EQ(image.colorCount(), layout.BitCount == 1 ? 2 : 256);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpFormats, ::testing::ValuesIn(FormatCases()), [](const auto& info) {
  return info.param.Layout.Name + "_" + std::to_string(info.param.Width) + "x" + std::to_string(info.param.Height);
});

// No input at all gives a null image, whereas the refused cases below throw.
TEST(BmpImage, EmptyInputIsANullImage) { EXPECT_TRUE(LoadBmpImage(nullptr, 0).isNull()); }

struct RefusedCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  std::string Error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.Name; }

std::vector<uint8_t> ClaimsMore() {
  // An 8 x 8 picture whose header claims 5000 x 5000.
  std::vector<uint8_t> bytes = EncodeBmp(IndexedPicture(8, 8, 200), {.Name = "Pal8", .BitCount = 8});
  // Width and height lie 4 and 8 bytes into the info header, which follows the 14-byte file
  // header. The pixel data stays at 8 x 8 = 64 bytes, the count the expected message names.
  for (int at : {18, 22}) WriteLE32(bytes.data() + at, 5000);
  return bytes;
}

std::vector<uint8_t> RunLengthCutShort() {
  std::vector<uint8_t> bytes =
      EncodeBmp(IndexedPicture(20, 6, 200), {.Name = "Rle8", .BitCount = 8, .Compression = biRle8});
  // Takes off the two bytes of the end of bitmap and eight more before them, so the last stored
  // row breaks off. The expected message, with its run of 10 in row 5, depends on the picture's
  // pattern and on how EncodeRle splits it.
  bytes.resize(bytes.size() - 10);
  return bytes;
}

class BmpRefused : public ::testing::TestWithParam<RefusedCase> {};

// Loading without an exception fails the test too, and the message must match in full, so
// rewording an error means changing the table below.
TEST_P(BmpRefused, WithTheReason) {
  const RefusedCase& c = GetParam();
  try {
    LoadBmpImage(c.Bytes.data(), c.Bytes.size());
    FAIL() << "loaded";
  } catch (const EBmpError& e) {
    EXPECT_EQ(std::string(e.what()), c.Error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, BmpRefused,
    ::testing::Values(RefusedCase{"ClaimsMoreThanItHolds", ClaimsMore(),
                                  "BMP: 5000 x 5000 pixels at 8 bits need 25000000 bytes of pixel data, 64 present"},
                      RefusedCase{"Gif",
                                  {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                  "BMP: not a BMP file (no \"BM\" signature)"},
                      RefusedCase{"Text", {'h', 'e', 'l', 'l', 'o'}, "BMP: too short for a BMP file (5 bytes)"},
                      RefusedCase{"RunLengthCutShort", RunLengthCutShort(),
                                  "BMP: absolute run of 10 pixels cut short in row 5"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Indices past the colour table show as opaque black.
TEST(BmpImage, IndicesPastTheColourTableAreBlack) {
  const QRgb red = qRgb(255, 0, 0), black = qRgb(0, 0, 0);
  for (int bits : {1, 4, 8}) {
    // One row only, so the byte at PixelOffset belongs to row 0 whichever way rows are stored.
    QImage source = IndexedPicture(8, 1, 1);
    source.setColorTable({red});
    std::vector<uint8_t> bytes = EncodeBmp(source, {.Name = "OneColour", .BitCount = bits});
    const TBmpCheck check = CheckBmp(bytes.data(), bytes.size());
    ASSERT_TRUE(check.Ok()) << check.Error;
    ASSERT_EQ(check.Info.Palette.size(), 1u);
    bytes[check.Info.PixelOffset] = 0xff;  // the first 1, 2 or 8 pixels take the highest index
    const QImage image = LoadBmpImage(bytes.data(), bytes.size());
    // One byte holds this many pixels: at 4 bits, 0xff gives two pixels index 15, and the other
    // six stay red.
    const int dark = 8 / bits;
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(image.pixel(x, 0), x < dark ? black : red) << bits << " bits, pixel " << x;
    }
  }
}

// Our run-length rules as the display sees them: skipped pixels take colour
// 0, runs past the end of a row are clipped there.
TEST(BmpImage, RunLengthSkipsAndOverrunsGiveDefinedPixels) {
  const QRgb c0 = qRgb(10, 20, 30), c1 = qRgb(200, 100, 50), c2 = qRgb(0, 255, 0);
  QImage source = IndexedPicture(4, 2, 3);
  source.setColorTable({c0, c1, c2});
  std::vector<uint8_t> bytes = EncodeBmp(source, {.Name = "Rle8", .BitCount = 8, .Compression = biRle8});
  const TBmpCheck check = CheckBmp(bytes.data(), bytes.size());
  ASSERT_TRUE(check.Ok()) << check.Error;
  // Keeps the headers and colour table and drops the encoder's pixel data, to be replaced by
  // hand-written codes.
  bytes.resize(check.Info.PixelOffset);
  // Bottom row: three pixels of 1, then the line ends; top row: a run of 2
  // six pixels long, then the bitmap ends.
  bytes.insert(bytes.end(), {3, 1, 0, 0, 6, 2, 0, 1});
  const QImage image = LoadBmpImage(bytes.data(), bytes.size());
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(image.pixel(x, 0), c2) << x;
    // Pixel 3 was skipped by the early end of line, so it shows colour 0. In the row above, only
    // four of the run's six pixels fit.
    EXPECT_EQ(image.pixel(x, 1), x < 3 ? c1 : c0) << x;
  }
}

// A 1-bit image can only show two colours of a longer table: the first two.
TEST(BmpImage, OneBitImageWithALongerColourTable) {
  // The pixels use indices 0 and 1 only, so dropping the three further colours must leave the
  // picture unchanged. Nine pixels also run one bit into a second byte.
  QImage source = IndexedPicture(9, 3, 2);
  source.setColorTable({qRgb(1, 2, 3), qRgb(250, 240, 230), qRgb(9, 9, 9), qRgb(7, 7, 7), qRgb(5, 5, 5)});
  const std::vector<uint8_t> bytes = EncodeBmp(source, {.Name = "Pal1", .BitCount = 1});
  const QImage image = LoadBmpImage(bytes.data(), bytes.size());
  EXPECT_EQ(image.colorCount(), 2);
  EXPECT_EQ(ChannelDistance(image, source), 0);
}

}  // namespace
