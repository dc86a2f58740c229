#pragma once
// BMP files of every layout the loader takes, for checking that redoing some
// rows gives what loading the whole file gives.

#include <cstdint>
#include <vector>

#include "testkit/BmpLayout.h"

namespace tvr::test {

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
