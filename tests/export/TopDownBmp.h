#pragma once
// A 24-bit bottom-up BMP file from BGR rows given top row first, and back:
// the pictures the export tests record and compare.

#include <cstdint>
#include <vector>

namespace tvr::test {

// width a multiple of 4, so rows carry no padding.
std::vector<uint8_t> Bmp(int width, int height, const std::vector<uint8_t>& topDownBgr);

// The BGR rows, top row first, of such a file (54-byte headers).
std::vector<uint8_t> TopDownBgr(const std::vector<uint8_t>& bmp, int width, int height);

}  // namespace tvr::test
