#pragma once
// Run-length encoded BMP pixel data (BI_RLE4, BI_RLE8). We walk it ourselves
// rather than trust Qt's reader: that one leaves the pixels a stream skips
// (end of line, end of bitmap, delta moves) uninitialised, and lets a run
// that passes the end of a row spill into the next one.
//
// Rules: a run that passes the end of its row is clipped there; a delta move
// to or past the last row ends the image; skipped pixels are colour index 0.
// The data must hold every byte an escape or an absolute run announces, and
// must end the bitmap (end-of-bitmap mark, or the end of the last row) before
// it runs out.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/BmpCheck.h"

namespace tvr {

// Walks the RLE data of a file that passed CheckBmpHeaders. With indices
// given, fills it with one colour index a pixel, rows from the top, Width
// bytes each. Returns an error text (without the "BMP: " prefix), or an
// empty string when the data is whole.
std::string WalkBmpRle(const uint8_t* data, size_t size, const TBmpInfo& info, std::vector<uint8_t>* indices);

}  // namespace tvr
