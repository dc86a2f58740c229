#pragma once
// One row of a BMP file's 24 or 32-bit BI_RGB pixels (blue, green, red[,
// unused]) as opaque 0xAARRGGBB words, the form both the display's picture
// and the pictures without Qt keep. Key frames turn every row of the screen
// through here, so it is most of their cost after inflating.

#include <cstdint>

namespace tvr {

// width pixels of 3 bytes from src into out.
void Bgr24RowToArgb(const uint8_t* src, uint32_t* out, int width);
// width pixels of 4 bytes from src into out; the fourth byte is ignored.
void Bgrx32RowToArgb(const uint8_t* src, uint32_t* out, int width);

}  // namespace tvr
