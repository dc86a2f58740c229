#pragma once
// BMP files of every layout the loader takes, for checking that redoing some
// rows gives what loading the whole file gives.

#include <cstdint>
#include <string>
#include <vector>

namespace tvr::test {

struct TBmpLayout {
  std::string Name;
  int32_t Width = 37;
  int32_t Height = 23;  // negative: rows stored top-down
  int BitCount = 24;
  uint32_t Compression = 0;          // 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4, 3 BI_BITFIELDS
  uint32_t HeaderSize = 40;          // 12, 40, 56, 108 or 124
  uint32_t ColorsUsed = 0;           // 0: the full table for 1, 4 and 8 bits
  uint32_t Masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha for bit fields
};

// The layouts the equality tests go through.
std::vector<TBmpLayout> AllLayouts();

// A file of the layout whose pixels depend on seed. Run-length layouts get a
// stream of the same length for every seed, so deltas apply between them.
std::vector<uint8_t> MakeLayoutBmp(const TBmpLayout& layout, uint32_t seed);

// Byte offsets used to edit files: where the pixel rows start, how long one
// row is, and how many rows there are.
struct TPixelArea {
  int64_t Offset = 0;
  int64_t Stride = 0;
  int64_t Rows = 0;
};
TPixelArea PixelAreaOf(const std::vector<uint8_t>& bmp);

}  // namespace tvr::test
