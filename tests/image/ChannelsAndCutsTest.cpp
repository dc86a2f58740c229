// Pictures as image viewers show them: bit-field channels expanded to full
// brightness, and a key frame whose zlib stream was cut short showing the
// rows it holds, black below the cut.

#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>
#include <string>
#include <vector>

#include "core/Compress.h"
#include "core/DesktopUnZip.h"
#include "core/TvrFormat.h"
#include "core/LittleEndian.h"
#include "image/BmpImage.h"
#include "image/BmpPicture.h"
#include "testkit/BmpBuild.h"

using namespace tvr;
using namespace tvr::test;

namespace {

struct TMaskCase {
  const char* Name;
  int BitCount;
  uint32_t Compression;
  uint32_t HeaderSize;
  uint32_t Masks[4];
  uint32_t Pixel;  // one pixel's value
  QRgb Expected;
};

void PrintTo(const TMaskCase& c, std::ostream* os) { *os << c.Name; }

class ChannelExpansion : public ::testing::TestWithParam<TMaskCase> {};

// round(v * 255 / (2^n - 1)) for every channel width, in whole loads and in
// the row-by-row updates alike.
TEST_P(ChannelExpansion, FullBrightnessAndRoundedLevels) {
  const TMaskCase& c = GetParam();
  const TBmpLayout layout{.Name = c.Name,
                          .Width = 3,
                          .Height = 2,
                          .BitCount = c.BitCount,
                          .Compression = c.Compression,
                          .HeaderSize = c.HeaderSize,
                          .Masks = {c.Masks[0], c.Masks[1], c.Masks[2], c.Masks[3]}};
  const int bytes = c.BitCount / 8;
  std::vector<uint8_t> pixels(size_t(RowStride(layout) * 2), 0);
  for (size_t at = 0; at + bytes <= pixels.size(); at += size_t(RowStride(layout))) {
    for (int x = 0; x < 3; ++x) {
      if (bytes == 2) WriteLE16(pixels.data() + at + x * 2, uint16_t(c.Pixel));
      if (bytes == 4) WriteLE32(pixels.data() + at + x * 4, c.Pixel);
    }
  }
  const std::vector<uint8_t> bmp = MakeBmp(layout, pixels);
  const QImage image = LoadBmpImage(bmp.data(), bmp.size());
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.pixel(1, 1), c.Expected) << std::hex << image.pixel(1, 1);

  // A delta that rewrites the first row's bytes with the same pixel value
  // goes through the row conversion: the same colours.
  TBmpPicture picture;
  const TFrameChange whole{true, {}};
  picture.Update(bmp.data(), bmp.size(), whole);
  const int64_t rowStart = int64_t(bmp.size() - pixels.size());
  const TFrameChange rows{false, {{rowStart, rowStart + RowStride(layout)}}};
  const QImage updated = picture.Update(bmp.data(), bmp.size(), rows).Image;
  EXPECT_EQ(updated.pixel(2, 1), c.Expected) << std::hex << updated.pixel(2, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, ChannelExpansion,
    ::testing::Values(
        TMaskCase{"White555", 16, biRgb, 40, {}, 0x7fff, qRgb(255, 255, 255)},
        TMaskCase{"White565", 16, biBitfields, 40, {0xf800, 0x07e0, 0x001f, 0}, 0xffff, qRgb(255, 255, 255)},
        // 5 bits 16 -> 132 (131.6), 6 bits 32 -> 130 (129.5), 5 bits 1 -> 8 (8.2)
        TMaskCase{"Levels565",
                  16,
                  biBitfields,
                  40,
                  {0xf800, 0x07e0, 0x001f, 0},
                  (16u << 11) | (32u << 5) | 1u,
                  qRgb(132, 130, 8)},
        // 4 bits: 15 -> 255, 8 -> 136, 1 -> 17
        TMaskCase{"Levels444", 16, biBitfields, 40, {0x0f00, 0x00f0, 0x000f, 0}, 0x0f81, qRgb(255, 136, 17)},
        TMaskCase{
            "Alpha1555", 16, biBitfields, 56, {0x7c00, 0x03e0, 0x001f, 0x8000}, 0xffff, qRgba(255, 255, 255, 255)},
        TMaskCase{
            "Fields32", 32, biBitfields, 40, {0x00ff0000, 0x0000ff00, 0x000000ff, 0}, 0x00807f01, qRgb(128, 127, 1)}),
    [](const auto& info) { return std::string(info.param.Name); });

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(uLong(bytes.size()));
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 9);
  out.resize(size);
  return out;
}

// A 24-bit picture whose every row has its own colour, bottom-up as stored.
std::vector<uint8_t> StripedBmp(int width, int height) {
  const TBmpLayout layout{.Name = "rgb", .Width = width, .Height = height, .BitCount = 24};
  std::vector<uint8_t> pixels(size_t(RowStride(layout) * height), 0);
  for (int fileRow = 0; fileRow < height; ++fileRow) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + fileRow * RowStride(layout) + x * 3;
      p[0] = uint8_t(40 + fileRow), p[1] = 200, p[2] = uint8_t(x);
    }
  }
  return MakeBmp(layout, pixels);
}

TEST(CutShortKeyFrame, ShowsTheRowsItHoldsAndBlackBelowTheCut) {
  constexpr int kWidth = 16, kHeight = 12;
  const std::vector<uint8_t> bmp = StripedBmp(kWidth, kHeight);
  std::vector<uint8_t> packed = Deflate(bmp);
  // Most of the stream: the inflated bytes stop somewhere in the pixel rows.
  packed.resize(packed.size() * 2 / 3);

  TDesktopUnZip unzip;
  unzip.DecodePayload(rkKeyFrame, packed.data(), int64_t(packed.size()));
  ASSERT_TRUE(unzip.ImageCutShort());
  const int64_t got = unzip.Frame().Size();
  ASSERT_GT(got, 54);
  ASSERT_LT(got, int64_t(bmp.size()));
  EXPECT_TRUE(std::equal(unzip.Frame().Data(), unzip.Frame().Data() + got, bmp.begin()));

  // Without the cut known, it is refused as before; with it, the rows that
  // are there show, bottom-up from the first stored row.
  EXPECT_THROW(LoadBmpImage(unzip.Frame().Data(), size_t(got)), EBmpError);
  TBmpPicture picture;
  const QImage image = picture.Update(unzip).Image;
  ASSERT_EQ(image.size(), QSize(kWidth, kHeight));
  const int64_t stride = (kWidth * 3 + 3) / 4 * 4;
  const int64_t wholeRows = (got - 54) / stride;
  for (int y = 0; y < kHeight; ++y) {
    const int fileRow = kHeight - 1 - y;
    const QRgb expected = fileRow < wholeRows ? qRgb(3, 200, 40 + fileRow) : qRgb(0, 0, 0);
    EXPECT_EQ(image.pixel(3, y), expected) << "row " << y;
  }

  // Until the next key frame, or a reset, the image stays cut.
  unzip.Reset();
  EXPECT_FALSE(unzip.ImageCutShort());
}

TEST(CutShortKeyFrame, AWholeStreamThatIsNotAWholeFileStaysAnError) {
  std::vector<uint8_t> bmp = StripedBmp(16, 12);
  bmp.resize(bmp.size() - 100);  // the header lies about the rows
  const std::vector<uint8_t> packed = Deflate(bmp);
  TDesktopUnZip unzip;
  unzip.DecodePayload(rkKeyFrame, packed.data(), int64_t(packed.size()));
  EXPECT_FALSE(unzip.ImageCutShort());
  TBmpPicture picture;
  EXPECT_THROW(picture.Update(unzip), EBmpError);
}

}  // namespace
