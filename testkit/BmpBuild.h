#pragma once
// BMP files built byte by byte: headers that say exactly what they are told
// to, for fuzz seeds, hostile-file tests and the files of every layout.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "testkit/BmpLayout.h"

namespace tvr::test {

// Offsets of header fields in a BMP file with an info header of 40 bytes or
// more, for writing hostile values.
inline constexpr size_t kBmpOffBits = 10;
inline constexpr size_t kBmpWidth = 18;
inline constexpr size_t kBmpHeight = 22;
inline constexpr size_t kBmpBitCount = 28;
inline constexpr size_t kBmpCompression = 30;
inline constexpr size_t kBmpClrUsed = 46;
inline constexpr size_t kBmpHeadersSize = 54;  // the file header and a 40-byte info header

inline constexpr uint32_t kPixelsPerMetreAt72Dpi = 2835;

// The file header and the layout's info header, followed by tableBytes of
// zeros for the caller's colour table (after a 40-byte header, bit-field
// masks take its first 12 bytes and are written here). The pixel offset and
// the sizes count tableBytes and pixelBytes.
std::vector<uint8_t> BmpHeaders(const TBmpLayout& layout, uint32_t tableBytes, uint32_t pixelBytes,
                                uint32_t pixelsPerMetre = 0);

// Bytes of the colour table the layout implies, the masks after a 40-byte
// header included.
uint32_t ColorTableBytes(const TBmpLayout& layout);

// The layout's headers, colour table (a grey ramp, or the layout's masks for
// bit fields), then pixels as given.
std::vector<uint8_t> MakeBmp(const TBmpLayout& layout, const std::vector<uint8_t>& pixels);

// An uncompressed image of the layout's size with a pattern that changes with
// seed, rows padded to 4 bytes.
std::vector<uint8_t> MakePatternBmp(const TBmpLayout& layout, uint32_t seed = 0);

}  // namespace tvr::test
