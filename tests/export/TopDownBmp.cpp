/*
 * Converts between top-first BGR rows and a bottom-up BMP held in memory. Both directions copy
 * whole rows to mirrored positions, so they undo each other when given the same width and height.
 */
#include "export/TopDownBmp.h"

#include <algorithm>
#include <cstddef>

namespace tvr::test {

std::vector<uint8_t> Bmp(int width, int height, const std::vector<uint8_t>& topDownBgr) {
  const uint32_t pixels = static_cast<uint32_t>(width * height * 3);
  std::vector<uint8_t> bmp(54 + pixels, 0);
  // Writes little-endian: 78 becomes 4E 00 00 00.
  const auto put32 = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, 54 + pixels);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  // A positive height marks the rows as bottom-up.
  put32(22, static_cast<uint32_t>(height));
  bmp[26] = 1, bmp[28] = 24;
  put32(34, pixels);
  for (int y = 0; y < height; ++y) {
    // With height 2, row 0 goes to the second row after the headers. The input must hold width *
    // height * 3 bytes.
    std::copy_n(topDownBgr.begin() + static_cast<std::ptrdiff_t>(y) * width * 3, width * 3,
                bmp.begin() + 54 + static_cast<std::ptrdiff_t>(height - 1 - y) * width * 3);
  }
  return bmp;
}

// Takes the size from the caller and never reads the headers, so both must match the file.
std::vector<uint8_t> TopDownBgr(const std::vector<uint8_t>& bmp, int width, int height) {
  std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    std::copy_n(bmp.begin() + 54 + static_cast<std::ptrdiff_t>(height - 1 - y) * width * 3, width * 3,
                bgr.begin() + static_cast<std::ptrdiff_t>(y) * width * 3);
  }
  return bgr;
}

}  // namespace tvr::test
