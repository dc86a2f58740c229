/*
 * Makes BMP files with repeatable noise for pixels and measures where a file's rows lie.
 * MakeLayoutBmp takes one TBmpLayout, such as those AllLayouts lists, and joins headers, colour
 * table and pixels in file order; PixelAreaOf works from the finished bytes alone. The noise comes
 * from Mix, so the same layout and seed give the same file.
 */
#include "testkit/LayoutBmp.h"

#include <cstdlib>
#include <stdexcept>

#include "core/LittleEndian.h"
#include "testkit/BmpBuild.h"

namespace tvr::test {
namespace {

// A small deterministic generator: the files must be the same on every run.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

// The length depends on the picture's size alone: 24 x 12 gives 12 rows of 12 pairs and an end of
// line, 12 * 26 + 2 = 314 bytes. An odd width leaves its last pixel unset.
std::vector<uint8_t> RlePixels(const TBmpLayout& l, uint32_t seed) {
  // Each row: runs of two pixels, then end of line; end of bitmap last.
  std::vector<uint8_t> rle;
  const int rows = std::abs(l.Height);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x + 1 < l.Width; x += 2) {
      const uint32_t v = Mix(seed * 7919 + y * 131 + x);
      rle.push_back(2);
      // At 8 bits the byte is one index, kept inside the table; at 4 bits it holds two, one for
      // each pixel of the run.
      rle.push_back(l.BitCount == 8 ? uint8_t(v % PaletteEntries(l)) : uint8_t(v & 0xff));
    }
    rle.push_back(0);
    rle.push_back(0);
  }
  rle.push_back(0);
  rle.push_back(1);
  return rle;
}

}  // namespace

std::vector<TBmpLayout> AllLayouts() {
  std::vector<TBmpLayout> all;
  auto add = [&](TBmpLayout l) { all.push_back(l); };
  add({"rgb24", 37, 23, 24});
  add({"rgb24_topdown", 37, -23, 24});
  add({"rgb24_even", 64, 20, 24});
  add({"rgb32", 33, 21, 32});
  add({"rgb32_topdown", 33, -21, 32});
  add({"rgb16", 35, 19, 16});
  add({"rgb16_565", 35, 19, 16, 3, 40, 0, {0xf800, 0x07e0, 0x001f, 0}});
  add({"rgb32_fields", 30, 17, 32, 3, 40, 0, {0xff0000, 0x00ff00, 0x0000ff, 0}});
  add({"argb32_v4", 30, 17, 32, 3, 108, 0, {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}});
  add({"rgb24_v5", 29, 15, 24, 0, 124});
  add({"rgb24_core", 29, 15, 24, 0, 12});
  add({"index8", 41, 22, 8});
  add({"index8_short_table", 41, 22, 8, 0, 40, 20});
  add({"index8_topdown", 41, -22, 8});
  add({"index4", 43, 18, 4});
  add({"index4_core", 43, 18, 4, 0, 12});
  add({"mono", 45, 16, 1});
  add({"mono_topdown", 45, -16, 1});
  add({"rle8", 24, 12, 8, 1});
  add({"rle4", 24, 12, 4, 2});
  return all;
}

std::vector<uint8_t> MakeLayoutBmp(const TBmpLayout& l, uint32_t seed) {
  std::vector<uint8_t> pixels;
  if (l.Compression == biRle8 || l.Compression == biRle4) {
    pixels = RlePixels(l, seed);
  } else {
    // Padding gets noise as well, so a reader that takes it for pixels shows a difference.
    pixels.resize(size_t(RowStride(l) * std::abs(l.Height)));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(Mix(seed * 104729 + uint32_t(i)));
  }

  const uint32_t entrySize = PaletteEntrySize(l);
  const uint32_t maskBytes = MaskBytesAfterHeader(l);
  std::vector<uint8_t> bmp =
      BmpHeaders(l, maskBytes + PaletteEntries(l) * entrySize, uint32_t(pixels.size()), kPixelsPerMetreAt72Dpi);
  const uint32_t tableAt = uint32_t(kBmpFileHeaderSize) + l.HeaderSize + maskBytes;
  // BmpHeaders has already made room for the table, so it is filled in place; a fourth byte of an
  // entry is left as it was.
  for (uint32_t i = 0; i < PaletteEntries(l); ++i) {
    const uint32_t c = Mix(seed * 31 + i + 17);
    for (uint32_t k = 0; k < 3; ++k) bmp[tableAt + i * entrySize + k] = uint8_t(c >> (8 * k));
  }
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  return bmp;
}

TPixelArea PixelAreaOf(const std::vector<uint8_t>& bmp) {
  if (bmp.size() < kBmpBitCount + 2) throw std::invalid_argument("too short for a BMP file's headers");
  const uint8_t* p = bmp.data();
  TPixelArea area;
  area.Offset = ReadLE32(p + kBmpOffBits);
  const bool core = ReadLE32(p + 14) == 12;
  const int64_t width = core ? ReadLE16(p + 18) : ReadLESigned32(p + kBmpWidth);
  const int64_t height = core ? ReadLE16(p + 20) : ReadLESigned32(p + kBmpHeight);
  const int64_t bits = core ? ReadLE16(p + 24) : ReadLE16(p + kBmpBitCount);
  // Rows are rounded up to 32 bits: 37 pixels of 24 bits are 888 bits, 28 words, 112 bytes. For
  // run-length files this is the unpacked row, not the stream's.
  area.Stride = (width * bits + 31) / 32 * 4;
  area.Rows = std::llabs(height);
  return area;
}

}  // namespace tvr::test
