/*
 * Builds BMP files in memory from a layout: headers, then a colour table or bit-field masks, then
 * pixel bytes. BmpHeaders allocates all that precedes the pixels, zero-filled. MakeBmp writes the
 * table into that space and appends the pixels, so both must use the one table size, which
 * ColorTableBytes gives. MakePatternBmp computes pixels and hands them to MakeBmp.
 */
#include "testkit/BmpBuild.h"

#include <cstdlib>
#include <stdexcept>

#include "core/LittleEndian.h"

namespace tvr::test {

std::vector<uint8_t> BmpHeaders(const TBmpLayout& layout, uint32_t tableBytes, uint32_t pixelBytes,
                                uint32_t pixelsPerMetre) {
  if (tableBytes < MaskBytesAfterHeader(layout)) throw std::invalid_argument("no room for the bit-field masks");
  const uint32_t offBits = uint32_t(kBmpFileHeaderSize) + layout.HeaderSize + tableBytes;
  std::vector<uint8_t> bmp(offBits, 0);
  uint8_t* p = bmp.data();
  p[0] = 'B';
  p[1] = 'M';
  // The file size and the image size below are what the caller announces; no pixels are added
  // here.
  WriteLE32(p + 2, offBits + pixelBytes);
  WriteLE32(p + kBmpOffBits, offBits);
  WriteLE32(p + 14, layout.HeaderSize);
  // This header ends at byte 26, so the later fields do not exist: writing them would land in the
  // colour table or past the end.
  if (layout.HeaderSize == 12) {  // 16-bit unsigned sides: always bottom-up
    WriteLE16(p + 18, uint16_t(layout.Width));
    WriteLE16(p + 20, uint16_t(std::abs(layout.Height)));
    WriteLE16(p + 22, 1);
    WriteLE16(p + 24, uint16_t(layout.BitCount));
    return bmp;
  }
  WriteLE32(p + kBmpWidth, uint32_t(layout.Width));
  WriteLE32(p + kBmpHeight, uint32_t(layout.Height));
  WriteLE16(p + 26, 1);
  WriteLE16(p + kBmpBitCount, uint16_t(layout.BitCount));
  WriteLE32(p + kBmpCompression, layout.Compression);
  WriteLE32(p + 34, pixelBytes);
  WriteLE32(p + 38, pixelsPerMetre);
  WriteLE32(p + 42, pixelsPerMetre);
  WriteLE32(p + kBmpClrUsed, layout.ColorsUsed);
  if (layout.Compression == biBitfields || layout.HeaderSize >= 52) {
    // The masks start at byte 54 whether they follow a 40-byte header or lie inside a longer one.
    // The fourth, alpha, takes bytes 66 to 69, which only headers of 56 bytes or more have.
    const int masks = layout.HeaderSize >= 56 ? 4 : 3;
    for (int i = 0; i < masks; ++i) WriteLE32(p + kBmpHeadersSize + 4 * i, layout.Masks[i]);
  }
  return bmp;
}

uint32_t ColorTableBytes(const TBmpLayout& layout) {
  if (layout.Compression == biBitfields) return MaskBytesAfterHeader(layout);
  // A deeper image's table is optional, and there only when asked for.
  if (layout.BitCount > 8) return layout.ColorsUsed * PaletteEntrySize(layout);
  return PaletteEntries(layout) * PaletteEntrySize(layout);
}

std::vector<uint8_t> MakeBmp(const TBmpLayout& layout, const std::vector<uint8_t>& pixels) {
  const uint32_t table = ColorTableBytes(layout);
  std::vector<uint8_t> bmp = BmpHeaders(layout, table, uint32_t(pixels.size()));
  if (layout.Compression != biBitfields) {
    const uint32_t entrySize = PaletteEntrySize(layout);
    const uint32_t entries = table / entrySize;
    uint8_t* entry = bmp.data() + kBmpFileHeaderSize + layout.HeaderSize;
    for (uint32_t i = 0; i < entries; ++i, entry += entrySize) {
      // Blue and green rise while red falls: of 16 entries, number 5 gets 85, 85, 170. A single
      // entry takes 0, as the division would be by zero.
      const auto grey = uint8_t(entries > 1 ? i * 255 / (entries - 1) : 0);
      entry[0] = grey;
      entry[1] = grey;
      entry[2] = uint8_t(255 - grey);
    }
  }
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  return bmp;
}

std::vector<uint8_t> MakePatternBmp(const TBmpLayout& layout, uint32_t seed) {
  const int64_t stride = RowStride(layout);
  const int64_t rows = std::llabs(layout.Height);
  std::vector<uint8_t> pixels(size_t(stride * rows));
  const uint32_t entries = PaletteEntries(layout);
  for (int64_t y = 0; y < rows; ++y) {
    for (int64_t x = 0; x < stride; ++x) {
      // Only the low byte is kept, so seeds 256 apart give the same picture.
      auto v = uint8_t((x * 7 + y * 13 + seed * 29) & 0xFF);
      // Indexes stay inside the table, as a faithful recorder writes them.
      if (layout.BitCount == 8) v = uint8_t(v % entries);
      // Each half of the byte is one pixel's index and is reduced separately: with 10 entries,
      // 0xCB becomes 0x21.
      if (layout.BitCount == 4) v = uint8_t(((v >> 4) % entries) << 4 | ((v & 15) % entries));
      pixels[size_t(y * stride + x)] = v;
    }
  }
  return MakeBmp(layout, pixels);
}

}  // namespace tvr::test
