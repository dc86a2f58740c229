/*
 * Builds BMP files in memory from a layout. MakePatternBmp fills padded rows and passes them to
 * MakeBmp, which sizes the colour table with ColorTableBytes and writes headers, table and pixels.
 * Dimensions and pixel data are not checked against each other, so a caller can pair a header with
 * pixels that do not fit it.
 */
#include "fuzz/SeedBmp.h"

#include <cstdlib>

namespace tvr::fuzz {

// at() throws std::out_of_range rather than writing past the end.
void PutLE16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes.at(at) = uint8_t(value);
  bytes.at(at + 1) = uint8_t(value >> 8);
}

void PutLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = uint8_t(value >> (8 * i));
}

uint32_t ColorTableBytes(const TBmpLayout& layout) {
  if (layout.Compression == 3) return 12;
  if (layout.BitCount > 8) return layout.ColorsUsed * 4;
  // Zero colours used means the full table: 8 bits give 256 entries, 1024 bytes.
  return (layout.ColorsUsed ? layout.ColorsUsed : (1u << layout.BitCount)) * 4;
}

std::vector<uint8_t> MakeBmp(const TBmpLayout& layout, const std::vector<uint8_t>& pixels) {
  const uint32_t table = ColorTableBytes(layout);
  const uint32_t offBits = uint32_t(kBmpHeadersSize) + table;
  std::vector<uint8_t> bmp(offBits, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  PutLE32(bmp, 2, offBits + uint32_t(pixels.size()));
  PutLE32(bmp, kBmpOffBits, offBits);
  PutLE32(bmp, 14, 40);
  // The cast keeps the two's complement bits, so a height of -3 is stored as 0xFFFFFFFD.
  PutLE32(bmp, kBmpWidth, uint32_t(layout.Width));
  PutLE32(bmp, kBmpHeight, uint32_t(layout.Height));
  PutLE16(bmp, 26, 1);
  PutLE16(bmp, kBmpBitCount, layout.BitCount);
  PutLE32(bmp, kBmpCompression, layout.Compression);
  PutLE32(bmp, 34, uint32_t(pixels.size()));
  PutLE32(bmp, kBmpClrUsed, layout.ColorsUsed);
  if (layout.Compression == 3) {
    PutLE32(bmp, kBmpHeadersSize, 0xF800);
    PutLE32(bmp, kBmpHeadersSize + 4, 0x07E0);
    PutLE32(bmp, kBmpHeadersSize + 8, 0x001F);
  } else {
    const uint32_t entries = table / 4;
    for (uint32_t i = 0; i < entries; ++i) {
      // With 16 entries the step is 17, so entry 1 is 17, 17, 238. A single entry would divide by
      // zero, hence the test.
      const auto grey = uint8_t(entries > 1 ? i * 255 / (entries - 1) : 0);
      bmp[kBmpHeadersSize + 4 * i] = grey;
      bmp[kBmpHeadersSize + 4 * i + 1] = grey;
      bmp[kBmpHeadersSize + 4 * i + 2] = uint8_t(255 - grey);
    }
  }
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  return bmp;
}

std::vector<uint8_t> MakePatternBmp(const TBmpLayout& layout, uint32_t seed) {
  // Rounds up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 16 bytes.
  const int64_t stride = ((int64_t(layout.Width) * layout.BitCount + 31) / 32) * 4;
  const int64_t rows = std::llabs(layout.Height);
  std::vector<uint8_t> pixels(size_t(stride * rows));
  const uint32_t entries = layout.BitCount <= 8 ? (layout.ColorsUsed ? layout.ColorsUsed : 1u << layout.BitCount) : 0;
  for (int64_t y = 0; y < rows; ++y) {
    for (int64_t x = 0; x < stride; ++x) {
      auto v = uint8_t((x * 7 + y * 13 + seed * 29) & 0xFF);
      // Indexes stay inside the table, as a faithful recorder writes them.
      if (layout.BitCount == 8) v = uint8_t(v % entries);
      // Each half of the byte is an index of its own: with 3 entries, 0x75 becomes 0x12.
      if (layout.BitCount == 4) v = uint8_t(((v >> 4) % entries) << 4 | ((v & 15) % entries));
      pixels[size_t(y * stride + x)] = v;
    }
  }
  return MakeBmp(layout, pixels);
}

}  // namespace tvr::fuzz
