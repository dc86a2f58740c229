/*
 * Runs CheckBmp and WalkBmpRle on small BMP files built in memory. A case changes a few defaults
 * in Fields, Build turns them into bytes, and Cut or Signature can then damage the finished file.
 * One suite expects a refusal with an exact error text, the BmpFacts tests compare the layout
 * CheckBmp reports, and the last suite expands run-length data using the Info that CheckBmp
 * returned. Build derives whatever a case leaves unset, so changing a default or a derived size
 * shifts the offsets and byte counts quoted in the expected results.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "core/BmpCheck.h"
#include "core/BmpRle.h"
#include "core/LittleEndian.h"

using namespace tvr;

namespace {

// The fields of a BMP file that the cases vary; everything else follows.
struct Fields {
  // The defaults describe a 4 x 2 image at 8 bits with 256 colours: 14 + 40 + 1024 = 1078 bytes
  // before the pixels, the figure some of the error texts quote.
  uint32_t HeaderSize = 40;
  int32_t Width = 4;
  int32_t Height = 2;
  uint16_t Planes = 1;
  uint16_t Bits = 8;
  uint32_t Compression = biRgb;
  uint32_t ColorsUsed = 0;
  int64_t PaletteEntries = -1;  // written entries; -1: what the header implies
  std::vector<uint32_t> Masks;  // written after a 40-byte header, or inside a longer one
  std::vector<uint8_t> Pixels;  // pixel data; empty: zeros for every uncompressed row
  int64_t OffsetAdjust = 0;     // added to the honest pixel data offset
};

// Assembles the info header, masks and palette first, because the pixel data offset in the file
// header depends on their total size. Nothing is validated here, so a case can describe an
// impossible file.
std::vector<uint8_t> Build(const Fields& f) {
  std::vector<uint8_t> info;
  AppendLE32(info, f.HeaderSize);
  // The 12-byte header has 16-bit dimensions and ends after the bit depth, so Compression,
  // ColorsUsed and Masks are not written for it.
  if (f.HeaderSize == 12) {
    AppendLE16(info, uint16_t(f.Width));
    AppendLE16(info, uint16_t(f.Height));
    AppendLE16(info, f.Planes);
    AppendLE16(info, f.Bits);
  } else {
    // The cast keeps the two's complement bits, so a negative width or height reaches the file as
    // such.
    AppendLE32(info, uint32_t(f.Width));
    AppendLE32(info, uint32_t(f.Height));
    AppendLE16(info, f.Planes);
    AppendLE16(info, f.Bits);
    AppendLE32(info, f.Compression);
    for (int i = 0; i < 3; ++i) AppendLE32(info, 0);  // image size, pixels per metre
    AppendLE32(info, f.ColorsUsed);
    AppendLE32(info, 0);
    for (uint32_t m : f.Masks) AppendLE32(info, m);
    // Zeros fill up a longer header. A 40-byte header followed by three masks is already 52 bytes
    // and stays so.
    if (info.size() < f.HeaderSize) info.resize(f.HeaderSize, 0);
  }
  // An explicit count wins, then ColorsUsed, then the full table for the depth; above 8 bits none
  // is written. A case with a huge ColorsUsed must set PaletteEntries, or the loop below would try
  // to write billions of entries.
  const int64_t entries = f.PaletteEntries >= 0 ? f.PaletteEntries
                          : f.Bits <= 8         ? (f.ColorsUsed ? f.ColorsUsed : 1 << f.Bits)
                                                : 0;
  for (int64_t i = 0; i < entries; ++i) {
    // Entries are stored blue, green, red, so entry 2 is the bytes 2, 4, 6. The 12-byte header's
    // palette has no fourth byte.
    const uint8_t e[4] = {uint8_t(i), uint8_t(i * 2), uint8_t(i * 3), 0};
    info.insert(info.end(), e, e + (f.HeaderSize == 12 ? 3 : 4));
  }
  std::vector<uint8_t> pixels = f.Pixels;
  // Run-length files get no default pixels, which is what the RunLengthDataMissing case relies on.
  if (pixels.empty() && f.Compression != biRle4 && f.Compression != biRle8) {
    // Widened before the sign is flipped, as INT32_MIN has no positive int32_t counterpart.
    const int64_t h = f.Height < 0 ? -int64_t(f.Height) : f.Height;
    // Rows are padded to 4 bytes: 3 pixels at 24 bits are 72 bits, so (72 + 31) / 32 = 3 words or
    // 12 bytes. Width -4 at 8 bits happens to give -1 / 32 = 0 bytes, but -8 would give a negative
    // size, so a case like that must supply Pixels.
    pixels.resize(size_t((int64_t(f.Width) * f.Bits + 31) / 32 * 4 * h), 0);
  }
  std::vector<uint8_t> out{'B', 'M'};
  const int64_t offset = 14 + int64_t(info.size()) + f.OffsetAdjust;
  // The size field counts the bytes really written; OffsetAdjust alters only the offset field
  // below, not where the pixels are.
  AppendLE32(out, uint32_t(14 + info.size() + pixels.size()));
  AppendLE32(out, 0);
  AppendLE32(out, uint32_t(offset));
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// A file CheckBmp must refuse, with the whole error text it must give.
struct RefusedCase {
  const char* Name;
  std::vector<uint8_t> Bytes;
  std::string Error;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of dumping the
// file's bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.Name; }

// Takes a lambda that edits the defaults, so each case shows only what sets it apart.
template <typename F>
std::vector<uint8_t> Built(F change) {
  Fields f;
  change(f);
  return Build(f);
}

// The size counts from the start of the file, so 30 leaves 30 - 14 = 16 bytes of the info header.
std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WithTheReason) {
  const RefusedCase& c = GetParam();
  const TBmpCheck check = CheckBmp(c.Bytes.data(), c.Bytes.size());
  // Comparing the full text also pins which check fires first when a file breaks several rules.
  EXPECT_EQ(check.Error, c.Error);
}

// Changes one byte and no size, so only the signature can be at fault.
std::vector<uint8_t> Signature(std::vector<uint8_t> bytes) {
  bytes[0] = 'G';
  return bytes;
}

// Some cases sit just past a limit. AreaPastCap has two allowed sides whose product is too large,
// and its single pixel byte saves Build from allocating the full image. LastRowPaddingMissing
// needs 2 * 12 = 24 bytes and has 23, so even a missing padding byte is refused. MasksCutShort
// ends at 58, leaving 4 of the 12 mask bytes after the header's end at 54.
INSTANTIATE_TEST_SUITE_P(
    HostileHeaders, Refused,
    ::testing::Values(
        RefusedCase{"TooShort", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, "BMP: too short for a BMP file (10 bytes)"},
        RefusedCase{"NoSignature", Signature(Build({})), "BMP: not a BMP file (no \"BM\" signature)"},
        RefusedCase{"HeaderSize64", Built([](Fields& f) { f.HeaderSize = 64; }),
                    "BMP: unsupported info header size 64"},
        RefusedCase{"HeaderCutShort", Cut(Build({}), 30), "BMP: info header cut short (16 of 40 bytes)"},
        RefusedCase{"TwoPlanes", Built([](Fields& f) { f.Planes = 2; }), "BMP: plane count 2 (must be 1)"},
        RefusedCase{"TwoBits", Built([](Fields& f) { f.Bits = 2; }), "BMP: unsupported bit depth 2"},
        RefusedCase{"WidthZero", Built([](Fields& f) { f.Width = 0; }), "BMP: width 0 out of range (1 to 16384)"},
        RefusedCase{"WidthNegative", Built([](Fields& f) { f.Width = -4; }), "BMP: width -4 out of range (1 to 16384)"},
        RefusedCase{"WidthPastCap", Built([](Fields& f) { f.Width = 16385, f.Height = 1; }),
                    "BMP: width 16385 out of range (1 to 16384)"},
        RefusedCase{"HeightZero", Built([](Fields& f) { f.Height = 0; }),
                    "BMP: height 0 out of range (1 to 16384, negative for top-down)"},
        RefusedCase{"HeightMinimum", Built([](Fields& f) { f.Height = INT32_MIN, f.Pixels = {0}; }),
                    "BMP: height -2147483648 out of range (1 to 16384, negative for top-down)"},
        RefusedCase{"AreaPastCap", Built([](Fields& f) { f.Width = 16384, f.Height = 16384, f.Pixels = {0}; }),
                    "BMP: 16384 x 16384 pixels exceed the limit of 33554432"},
        RefusedCase{"Rle8AtFourBits", Built([](Fields& f) { f.Bits = 4, f.Compression = biRle8; }),
                    "BMP: unsupported compression BI_RLE8 at 4 bits"},
        RefusedCase{"BitfieldsAt24Bits", Built([](Fields& f) { f.Bits = 24, f.Compression = biBitfields; }),
                    "BMP: unsupported compression BI_BITFIELDS at 24 bits"},
        RefusedCase{"Jpeg", Built([](Fields& f) { f.Bits = 24, f.Compression = 4; }),
                    "BMP: unsupported compression 4 at 24 bits"},
        RefusedCase{"MasksCutShort", Cut(Built([](Fields& f) { f.Bits = 16, f.Compression = biBitfields; }), 58),
                    "BMP: bit field masks cut short"},
        RefusedCase{"MasksOverlap", Built([](Fields& f) {
                      // Red covers bits 11 to 15 and green bits 5 to 11, so they share bit 11.
                      f.Bits = 16, f.Compression = biBitfields, f.Masks = {0xf800, 0xfe0, 0x1f};
                    }),
                    "BMP: unusable bit field masks (red 0xf800, green 0xfe0, blue 0x1f, alpha 0x0)"},
        RefusedCase{"MaskWiderThan8Bits", Built([](Fields& f) {
                      // Each mask is ten bits wide; they are otherwise contiguous and do not
                      // overlap.
                      f.Bits = 32, f.Compression = biBitfields, f.Masks = {0x3ff00000, 0xffc00, 0x3ff};
                    }),
                    "BMP: unusable bit field masks (red 0x3ff00000, green 0xffc00, blue 0x3ff, alpha 0x0)"},
        RefusedCase{"MaskWithAGap", Built([](Fields& f) {
                      // Green is two groups of four bits with blue between them. No bits are
                      // shared, so the gap alone is the reason.
                      f.Bits = 16, f.Compression = biBitfields, f.Masks = {0xf000, 0x0f0f, 0xf0};
                    }),
                    "BMP: unusable bit field masks (red 0xf000, green 0xf0f, blue 0xf0, alpha 0x0)"},
        RefusedCase{"MaskPastThePixel", Built([](Fields& f) {
                      // Red starts at bit 16, the first bit outside a 16-bit pixel.
                      f.Bits = 16, f.Compression = biBitfields, f.Masks = {0x1f0000, 0x7e0, 0x1f};
                    }),
                    "BMP: unusable bit field masks (red 0x1f0000, green 0x7e0, blue 0x1f, alpha 0x0)"},
        RefusedCase{"MaskMissing", Built([](Fields& f) {
                      // Green has no bits at all, while alpha is reported as zero in the other
                      // cases too.
                      f.Bits = 32, f.Compression = biBitfields, f.Masks = {0xff0000, 0, 0xff};
                    }),
                    "BMP: unusable bit field masks (red 0xff0000, green 0x0, blue 0xff, alpha 0x0)"},
        RefusedCase{"PaletteTooLong", Built([](Fields& f) { f.ColorsUsed = 257; }),
                    "BMP: colour table of 257 entries (at most 256)"},
        RefusedCase{"PaletteHuge", Built([](Fields& f) { f.ColorsUsed = 0xffffffff, f.PaletteEntries = 2; }),
                    "BMP: colour table of 4294967295 entries (at most 256)"},
        RefusedCase{"PaletteCutShort", Cut(Build({}), 500),
                    "BMP: colour table cut short (256 entries need 1078 bytes, 500 present)"},
        RefusedCase{"OffsetInsideTheTable", Built([](Fields& f) { f.OffsetAdjust = -1024; }),
                    "BMP: pixel data offset 54 lies inside the headers (they end at 1078)"},
        RefusedCase{"ClaimsMuchHoldsLittle",
                    Built([](Fields& f) { f.Width = 5000, f.Height = 5000, f.Pixels.assign(100, 0); }),
                    "BMP: 5000 x 5000 pixels at 8 bits need 25000000 bytes of pixel data, 100 present"},
        RefusedCase{"LastRowPaddingMissing", Cut(Built([](Fields& f) { f.Width = 3, f.Bits = 24; }), 54 + 23),
                    "BMP: 3 x 2 pixels at 24 bits need 24 bytes of pixel data, 23 present"},
        RefusedCase{"OffsetPastTheEnd", Built([](Fields& f) { f.Bits = 24, f.OffsetAdjust = 1000; }),
                    "BMP: 4 x 2 pixels at 24 bits need 24 bytes of pixel data, 0 present"},
        RefusedCase{"RunLengthDataMissing", Built([](Fields& f) { f.Compression = biRle8; }),
                    "BMP: run-length data missing"},
        RefusedCase{"RunLengthEndsEarly", Built([](Fields& f) {
                      // Four pixels of 1 fill row 0 and 0, 0 ends it; the final 2 is a run length
                      // without its value, so row 1 never fills.
                      f.Compression = biRle8, f.Pixels = {4, 1, 0, 0, 2};
                    }),
                    "BMP: run-length data ends in row 1 before the end of the bitmap"},
        RefusedCase{"AbsoluteRunCutShort", Built([](Fields& f) {
                      // 0, 5 announces five literal pixels, but only two bytes follow.
                      f.Compression = biRle8, f.Pixels = {0, 5, 1, 2};
                    }),
                    "BMP: absolute run of 5 pixels cut short in row 0"},
        RefusedCase{"DeltaMoveCutShort", Built([](Fields& f) {
                      // 0, 2 announces a move that takes two bytes, right and up, and only one is
                      // there.
                      f.Compression = biRle8, f.Pixels = {0, 2, 1};
                    }),
                    "BMP: run-length delta move cut short in row 0"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(BmpFacts, TopDownPaletteImage) {
  const auto bytes = Built([](Fields& f) { f.Width = 3, f.Height = -2, f.ColorsUsed = 5; });
  const TBmpCheck check = CheckBmp(bytes.data(), bytes.size());
  // Stops the test on a refusal, so the fields below are never compared for a file that was not
  // accepted.
  ASSERT_TRUE(check.Ok()) << check.Error;
  const TBmpInfo& i = check.Info;
  EXPECT_EQ(i.Width, 3);
  // The height is reported as positive; the stored sign survives only in TopDown.
  EXPECT_EQ(i.Height, 2);
  EXPECT_TRUE(i.TopDown);
  EXPECT_EQ(i.BitCount, 8);
  EXPECT_EQ(i.HeaderSize, 40u);
  EXPECT_EQ(i.PaletteOffset, 54);
  // The offset follows the five entries ColorsUsed names, not the 256 that 8 bits could address.
  EXPECT_EQ(i.PixelOffset, 54 + 5 * 4);
  EXPECT_EQ(i.RowStride, 4);
  // Three pixels take 3 bytes, padded to 4, times two rows.
  EXPECT_EQ(i.PixelBytes, 8);
  ASSERT_EQ(i.Palette.size(), 5u);
  // The stored bytes 2, 4, 6, 0 become red 6, green 4, blue 2, with alpha set to 0xff instead of
  // the stored 0.
  EXPECT_EQ(i.Palette[2], 0xff060402u);
}

TEST(BmpFacts, MasksInsideA56ByteHeader) {
  const auto bytes = Built([](Fields& f) {
    // Four masks after the first 40 bytes make exactly 56, so they lie inside the header.
    f.HeaderSize = 56, f.Width = 5, f.Bits = 16, f.Compression = biBitfields, f.Masks = {0xf800, 0x7e0, 0x1f, 0};
  });
  const TBmpCheck check = CheckBmp(bytes.data(), bytes.size());
  ASSERT_TRUE(check.Ok()) << check.Error;
  EXPECT_EQ(check.Info.RedMask, 0xf800u);
  EXPECT_EQ(check.Info.GreenMask, 0x7e0u);
  EXPECT_EQ(check.Info.BlueMask, 0x1fu);
  EXPECT_EQ(check.Info.AlphaMask, 0u);
  // The pixels follow the header directly; masks inside it take no extra room.
  EXPECT_EQ(check.Info.PixelOffset, 14 + 56);
  // 5 * 16 = 80 bits round up to three 32-bit words.
  EXPECT_EQ(check.Info.RowStride, 12);
}

TEST(BmpFacts, CoreHeaderWithThreeByteColours) {
  const auto bytes = Built([](Fields& f) { f.HeaderSize = 12, f.Width = 2, f.Height = 1, f.Bits = 4; });
  const TBmpCheck check = CheckBmp(bytes.data(), bytes.size());
  ASSERT_TRUE(check.Ok()) << check.Error;
  EXPECT_EQ(check.Info.PaletteEntrySize, 3);
  EXPECT_EQ(check.Info.Palette.size(), 16u);
  // 16 entries of 3 bytes are 48, which puts the pixels at byte 74.
  EXPECT_EQ(check.Info.PixelOffset, 14 + 12 + 48);
}

struct RleCase {
  const char* Name;
  int32_t Width, Height;  // negative height: top-down
  bool Four;
  // The stream is in file order, so for a positive height its first row is the bottom one and ends
  // up last in Expected.
  std::vector<uint8_t> Data;
  std::vector<uint8_t> Expected;  // indices, top row first
};

void PrintTo(const RleCase& c, std::ostream* os) { *os << c.Name; }

class RunLength : public ::testing::TestWithParam<RleCase> {};

TEST_P(RunLength, ExpandsToDefinedIndices) {
  const RleCase& c = GetParam();
  // The stream goes through a complete file, because WalkBmpRle takes its dimensions and pixel
  // offset from the Info of an accepted one.
  const auto bytes = Built([&](Fields& f) {
    f.Width = c.Width, f.Height = c.Height, f.Bits = c.Four ? 4 : 8, f.Compression = c.Four ? biRle4 : biRle8;
    f.Pixels = c.Data;
  });
  const TBmpCheck check = CheckBmp(bytes.data(), bytes.size());
  ASSERT_TRUE(check.Ok()) << check.Error;
  std::vector<uint8_t> indices;
  EXPECT_EQ(WalkBmpRle(bytes.data(), bytes.size(), check.Info, &indices), "");
  EXPECT_EQ(indices, c.Expected);
}

// In DeltaMove, 1, 3 writes a 3 at the bottom left, then 0, 2, 1, 1 moves one right and one up
// from column 1, so the 4 lands in column 2 of the top row. Literal runs are padded to an even
// byte count. In Rle4OddRunPastRowEnd the five literals take three bytes and one of padding, and
// the 4 and 5 past the row's end are dropped. LastRowWholeWithoutEndMark passes because its last
// row is full.
INSTANTIATE_TEST_SUITE_P(
    Streams, RunLength,
    ::testing::Values(
        RleCase{"Runs", 4, 2, false, {4, 1, 0, 0, 4, 2, 0, 1}, {2, 2, 2, 2, 1, 1, 1, 1}},
        RleCase{"RunPastRowEndIsClipped", 4, 2, false, {6, 1, 0, 0, 7, 2, 0, 1}, {2, 2, 2, 2, 1, 1, 1, 1}},
        RleCase{"AbsolutePastRowEndIsClipped", 2, 2, false, {0, 3, 5, 6, 7, 0, 0, 0, 2, 1, 0, 1}, {1, 1, 5, 6}},
        RleCase{"SkippedPixelsAreIndexZero", 4, 2, false, {2, 1, 0, 1}, {0, 0, 0, 0, 1, 1, 0, 0}},
        RleCase{"DeltaMove", 4, 2, false, {1, 3, 0, 2, 1, 1, 1, 4, 0, 1}, {0, 0, 4, 0, 3, 0, 0, 0}},
        RleCase{"DeltaPastTheLastRowEnds", 4, 2, false, {1, 3, 0, 2, 0, 5, 7, 7}, {0, 0, 0, 0, 3, 0, 0, 0}},
        RleCase{"AbsoluteWithPadding", 3, 1, false, {0, 3, 5, 6, 7, 0, 0, 1}, {5, 6, 7}},
        RleCase{"TopDown", 2, -2, false, {2, 1, 0, 0, 2, 2, 0, 1}, {1, 1, 2, 2}},
        RleCase{"LastRowWholeWithoutEndMark", 2, 1, false, {2, 7}, {7, 7}},
        RleCase{"Rle4AlternatingRun", 5, 1, true, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1}},
        RleCase{"Rle4Absolute", 3, 1, true, {0, 3, 0xab, 0xc0, 0, 1}, {10, 11, 12}},
        RleCase{
            "Rle4OddRunPastRowEnd", 3, 2, true, {4, 0x34, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, {1, 2, 3, 3, 4, 3}}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
