#pragma once
// Numbers stored low byte first, as recordings, BMP, WAV and AVI files keep
// them. Byte by byte, so they read the same on any machine and from any
// address, aligned or not.

#include <cstdint>
#include <vector>

namespace tvr {

constexpr uint16_t ReadLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Two's complement, as every format we read stores its signed numbers.
constexpr int16_t ReadLESigned16(const uint8_t* p) { return static_cast<int16_t>(ReadLE16(p)); }
constexpr int32_t ReadLESigned32(const uint8_t* p) { return static_cast<int32_t>(ReadLE32(p)); }

// Signed values convert to the same bits, so these serve them too.
constexpr void WriteLE16(uint8_t* p, uint16_t value) {
  p[0] = uint8_t(value);
  p[1] = uint8_t(value >> 8);
}

constexpr void WriteLE32(uint8_t* p, uint32_t value) {
  WriteLE16(p, uint16_t(value));
  WriteLE16(p + 2, uint16_t(value >> 16));
}

inline void AppendLE16(std::vector<uint8_t>& bytes, uint16_t value) {
  bytes.push_back(uint8_t(value));
  bytes.push_back(uint8_t(value >> 8));
}

inline void AppendLE32(std::vector<uint8_t>& bytes, uint32_t value) {
  AppendLE16(bytes, uint16_t(value));
  AppendLE16(bytes, uint16_t(value >> 16));
}

}  // namespace tvr
