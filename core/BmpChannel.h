#pragma once
// One colour channel of a BMP whose pixels are bit fields (16-bit images,
// and 16 and 32-bit images with masks). An n-bit value v becomes
// round(v * 255 / (2^n - 1)), so the largest value of any channel width is
// full brightness: a 5-bit 31 is 255, not the 248 a plain shift gives.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace tvr {

struct TBmpChannel {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;                       // 0: the layout has no such channel
  std::array<uint8_t, 256> Levels{};  // value -> 0..255

  static TBmpChannel Of(uint32_t mask) {
    TBmpChannel channel;
    channel.Mask = mask;
    if (mask == 0) return channel;
    channel.Shift = std::countr_zero(mask);
    // The file check lets through contiguous masks of at most 8 bits only.
    channel.Bits = std::min(std::popcount(mask), 8);
    const uint32_t top = (uint32_t(1) << channel.Bits) - 1;
    for (uint32_t v = 0; v <= top; ++v) channel.Levels[v] = uint8_t((v * 255 + top / 2) / top);
    return channel;
  }
  // The channel's 0..255 level in a pixel's value; 0 when there is none.
  uint8_t Level(uint32_t pixel) const { return Bits == 0 ? 0 : Levels[(pixel & Mask) >> Shift]; }
};

}  // namespace tvr
