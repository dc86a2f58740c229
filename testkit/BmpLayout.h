#pragma once
// What a test BMP file looks like: one description for the files built byte
// by byte here, and for the ones the image tests encode from a QImage.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/BmpCheck.h"

namespace tvr::test {

struct TBmpLayout {
  std::string Name;
  int32_t Width = 8;
  int32_t Height = 4;  // negative: rows stored top-down
  int BitCount = 24;
  uint32_t Compression = biRgb;
  uint32_t HeaderSize = 40;  // 12, 40, 52, 56, 108 or 124
  uint32_t ColorsUsed = 0;   // 0: the full table for 1, 4 and 8 bits
  // Red, green, blue and alpha of 16 and 32-bit layouts. Written for bit
  // fields, and into every header long enough to hold them, where biRgb
  // layouts must give the format's defaults (or none).
  uint32_t Masks[4] = {0, 0, 0, 0};
};

inline bool IsTopDown(const TBmpLayout& layout) { return layout.Height < 0; }

// The same layout with its rows stored top-down.
inline TBmpLayout TopDown(TBmpLayout layout) {
  layout.Height = -std::abs(layout.Height);
  return layout;
}

// Bytes of one uncompressed row, padded to 4.
inline int64_t RowStride(const TBmpLayout& layout) { return (int64_t(layout.Width) * layout.BitCount + 31) / 32 * 4; }

// Entries of the colour table of a 1, 4 or 8-bit layout; 0 for deeper ones.
inline uint32_t PaletteEntries(const TBmpLayout& layout) {
  if (layout.BitCount > 8) return 0;
  return layout.ColorsUsed ? layout.ColorsUsed : 1u << layout.BitCount;
}

// The 12-byte header's colour table has 3-byte entries, the others 4.
inline uint32_t PaletteEntrySize(const TBmpLayout& layout) { return layout.HeaderSize == 12 ? 3 : 4; }

// Bit-field masks follow a 40-byte header; the longer ones hold them.
inline uint32_t MaskBytesAfterHeader(const TBmpLayout& layout) {
  return layout.Compression == biBitfields && layout.HeaderSize == 40 ? 12 : 0;
}

}  // namespace tvr::test
