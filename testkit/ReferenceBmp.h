#pragma once
// BMP files read the plain way, for the reference side of the equality
// tests: the headers read field by field and every pixel looked up one at a
// time, sharing no code with the library's loader (image/BmpImage.h) or its
// row conversions, so that a fault there shows as a difference.
//
// What it reads, as BMP files are written: the 14-byte file header; a
// 12-byte core header (16-bit width and height, 3-byte colour table entries)
// or a 40, 52, 56, 108 or 124-byte info header (4-byte entries); rows stored
// bottom-up, or top-down when the height is negative, each padded to 4
// bytes; 1, 4 and 8-bit colour indices (an index past the table is opaque
// black), 16-bit pixels (5-5-5 unless masks are given), 24-bit BGR, 32-bit
// BGRx; bit-field masks after a 40-byte header or inside a longer one, a
// channel of n bits scaled as round(v * 255 / (2^n - 1)), alpha only from a
// bit-field alpha mask; run-length data (RLE8, RLE4) with its escapes: end
// of line, end of bitmap, a move, and absolute runs padded to 16 bits.
//
// It checks nothing: the file must have passed the library's header check
// (core/BmpCheck.h), which decides what is refused.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tvr::test {

struct TReferencePicture {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Argb;  // 0xAARRGGBB, rows from the top
  uint32_t At(int x, int y) const { return Argb[size_t(y) * size_t(Width) + size_t(x)]; }
};

// The pixels of the file. With cutShort (a key frame's stream that ended
// early) rows whose bytes are not all there are black; run-length data
// stops where the bytes do. Throws std::invalid_argument for run-length
// data that runs out before it ends its bitmap (the library refuses those).
TReferencePicture ReadReferenceBmp(const uint8_t* data, size_t size, bool cutShort);

}  // namespace tvr::test
