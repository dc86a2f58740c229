#pragma once
// A picture as plain pixels, for programs that make pictures without Qt.

#include <cstdint>
#include <vector>

namespace tvr {

struct TPixels {
  int Width = 0;
  int Height = 0;
  // Some pixels may be less than opaque (an image with an alpha mask); the
  // others have alpha 255.
  bool Alpha = false;
  // 0xAARRGGBB, not premultiplied, rows from the top, Width to a row.
  std::vector<uint32_t> Argb;
};

inline uint8_t RedOf(uint32_t argb) { return uint8_t(argb >> 16); }
inline uint8_t GreenOf(uint32_t argb) { return uint8_t(argb >> 8); }
inline uint8_t BlueOf(uint32_t argb) { return uint8_t(argb); }
inline uint8_t AlphaOf(uint32_t argb) { return uint8_t(argb >> 24); }

}  // namespace tvr
