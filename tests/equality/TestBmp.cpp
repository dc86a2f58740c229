/*
 * Builds small BMP files byte by byte, with headers, an optional colour table and pixel noise
 * fixed by the seed. MakeLayoutBmp sizes the file from the layout's table length, then appends raw
 * rows or a run-length stream. PixelAreaOf goes the other way, reading the row geometry back from
 * a finished file's header.
 */
#include "equality/TestBmp.h"

#include <cstdlib>

namespace tvr::test {
namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b.at(at) = uint8_t(v);
  b.at(at + 1) = uint8_t(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  Put16(b, at, v & 0xffff);
  Put16(b, at + 2, v >> 16);
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

uint32_t Entries(const TBmpLayout& l) {
  if (l.BitCount > 8) return 0;
  return l.ColorsUsed ? l.ColorsUsed : 1u << l.BitCount;
}

// A small deterministic generator: the files must be the same on every run.
uint32_t Mix(uint32_t x) {
  // Relies on unsigned wrap-around; each step can be undone, so different inputs never give the
  // same output.
  x ^= x >> 16;
  x *= 0x7feb352d;
  x ^= x >> 15;
  x *= 0x846ca68b;
  x ^= x >> 16;
  return x;
}

std::vector<uint8_t> RlePixels(const TBmpLayout& l, uint32_t seed) {
  // Each row: runs of two pixels, then end of line; end of bitmap last.
  std::vector<uint8_t> rle;
  const int rows = std::abs(l.Height);
  for (int y = 0; y < rows; ++y) {
    // The length depends on the size alone: 24 by 12 gives 12 rows of 12 * 2 + 2 bytes, plus 2, so
    // 314 for every seed.
    for (int x = 0; x + 1 < l.Width; x += 2) {
      const uint32_t v = Mix(seed * 7919 + y * 131 + x);
      rle.push_back(2);
      // With 4 bits one byte holds two colour indices, and a full table of 16 makes every value
      // valid.
      rle.push_back(l.BitCount == 8 ? uint8_t(v % Entries(l)) : uint8_t(v & 0xff));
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
  // Names must differ: SeekEqualityTest writes all recordings to files named after them before
  // reading any.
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
  const bool core = l.HeaderSize == 12;
  const uint32_t entrySize = core ? 3 : 4;
  // A 40-byte header has no room for masks, so they follow it and push the pixels back: rgb16_565
  // has them at 14 + 40 + 12 = 66.
  const uint32_t maskBytes = l.Compression == 3 && l.HeaderSize == 40 ? 12 : 0;
  const uint32_t offBits = 14 + l.HeaderSize + maskBytes + Entries(l) * entrySize;
  const int rows = std::abs(l.Height);
  // Rows are padded to 4 bytes: 37 pixels of 24 bits are 888 bits, and (888 + 31) / 32 * 4 = 112
  // bytes, one of them padding.
  const int64_t stride = (int64_t(l.Width) * l.BitCount + 31) / 32 * 4;

  std::vector<uint8_t> pixels;
  if (l.Compression == 1 || l.Compression == 2) {
    pixels = RlePixels(l, seed);
  } else {
    pixels.resize(size_t(stride * rows));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(Mix(seed * 104729 + uint32_t(i)));
  }

  std::vector<uint8_t> bmp(offBits, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  Put32(bmp, 2, offBits + uint32_t(pixels.size()));
  Put32(bmp, 10, offBits);
  Put32(bmp, 14, l.HeaderSize);
  if (core) {
    Put16(bmp, 18, uint32_t(l.Width));
    // The height field is unsigned here, so a top-down layout can't be expressed and the sign is
    // dropped.
    Put16(bmp, 20, uint32_t(rows));
    Put16(bmp, 22, 1);
    Put16(bmp, 24, uint32_t(l.BitCount));
  } else {
    Put32(bmp, 18, uint32_t(l.Width));
    Put32(bmp, 22, uint32_t(l.Height));
    Put16(bmp, 26, 1);
    Put16(bmp, 28, uint32_t(l.BitCount));
    Put32(bmp, 30, l.Compression);
    Put32(bmp, 34, uint32_t(pixels.size()));
    Put32(bmp, 38, 2835);  // 72 dpi
    Put32(bmp, 42, 2835);
    Put32(bmp, 46, l.ColorsUsed);
    if (l.Compression == 3) {
      // After a 40-byte header a fourth mask would run past the 12 bytes reserved.
      for (int i = 0; i < (l.HeaderSize >= 56 ? 4 : 3); ++i) Put32(bmp, 54 + 4 * i, l.Masks[i]);
    }
  }
  const uint32_t tableAt = 14 + l.HeaderSize + maskBytes;
  for (uint32_t i = 0; i < Entries(l); ++i) {
    const uint32_t c = Mix(seed * 31 + i + 17);
    for (uint32_t k = 0; k < 3; ++k) bmp[tableAt + i * entrySize + k] = uint8_t(c >> (8 * k));
  }
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  return bmp;
}

TPixelArea PixelAreaOf(const std::vector<uint8_t>& bmp) {
  TPixelArea area;
  area.Offset = Get32(bmp, 10);
  const uint32_t headerSize = Get32(bmp, 14);
  int64_t width = 0, height = 0, bits = 0;
  if (headerSize == 12) {
    width = bmp[18] | bmp[19] << 8;
    height = bmp[20] | bmp[21] << 8;
    bits = bmp[24] | bmp[25] << 8;
  } else {
    width = int32_t(Get32(bmp, 18));
    height = int32_t(Get32(bmp, 22));
    bits = bmp[28] | bmp[29] << 8;
  }
  // Holds for uncompressed rows only; run-length data has no fixed stride, so LayoutRecording
  // skips its row edits there.
  area.Stride = (width * bits + 31) / 32 * 4;
  area.Rows = std::llabs(height);
  return area;
}

}  // namespace tvr::test
