#pragma once
// Key frames are judged by their first bytes: bytes made up for a test of
// the decoder get BMP headers that can be shown over their first 54 bytes
// (a 32-bit picture 256 pixels wide, with rows enough for all of them; the
// image may be cut short), so only what the test means is tested.

#include <cstdint>
#include <vector>

#include "core/LittleEndian.h"

namespace tvr::test {

inline std::vector<uint8_t> WithBmpHeaders(std::vector<uint8_t> bytes) {
  if (bytes.size() < 54) bytes.resize(54);
  const uint32_t rows = uint32_t((bytes.size() - 54 + 1023) / 1024);
  WriteLE16(bytes.data(), 0x4d42);  // "BM"
  WriteLE32(bytes.data() + 2, uint32_t(bytes.size()));
  WriteLE32(bytes.data() + 6, 0);
  WriteLE32(bytes.data() + 10, 54);
  WriteLE32(bytes.data() + 14, 40);
  WriteLE32(bytes.data() + 18, 256);
  WriteLE32(bytes.data() + 22, rows);
  WriteLE32(bytes.data() + 26, 1 | (32u << 16));  // planes, bits per pixel
  for (size_t at = 30; at < 54; ++at) bytes[at] = 0;
  return bytes;
}

}  // namespace tvr::test
