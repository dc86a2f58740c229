#pragma once
// Small BMP files built byte by byte, for seed corpora and hostile-file tests
// that need headers which say exactly what they are told to.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvr::fuzz {

struct TBmpLayout {
  int32_t Width = 8;
  int32_t Height = 4;  // negative: rows stored top-down
  uint16_t BitCount = 24;
  uint32_t Compression = 0;  // 0 BI_RGB, 1 BI_RLE8, 2 BI_RLE4, 3 BI_BITFIELDS
  uint32_t ColorsUsed = 0;   // 0: the full table for 1, 4 and 8 bits
};

// Bytes of the colour table the layout implies (4 per entry, or 12 for the
// three BI_BITFIELDS masks).
uint32_t ColorTableBytes(const TBmpLayout& layout);

// File header, 40-byte info header, colour table (a grey ramp, or 5-6-5 masks
// for 16-bit bit fields), then pixels as given. The pixel offset and the sizes
// in the headers are those of the bytes written.
std::vector<uint8_t> MakeBmp(const TBmpLayout& layout, const std::vector<uint8_t>& pixels);

// An uncompressed image of the layout's size with a pattern that changes with
// seed, rows padded to 4 bytes.
std::vector<uint8_t> MakePatternBmp(const TBmpLayout& layout, uint32_t seed = 0);

// Offsets of header fields in a BMP file, for writing hostile values.
inline constexpr size_t kBmpOffBits = 10;
inline constexpr size_t kBmpWidth = 18;
inline constexpr size_t kBmpHeight = 22;
inline constexpr size_t kBmpBitCount = 28;
inline constexpr size_t kBmpCompression = 30;
inline constexpr size_t kBmpClrUsed = 46;
inline constexpr size_t kBmpHeadersSize = 54;

void PutLE16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
void PutLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

}  // namespace tvr::fuzz
