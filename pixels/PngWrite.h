#pragma once
// A picture as the bytes of a PNG file: 8-bit RGB, or RGBA when its pixels
// carry alpha. libpng, with zlib under it (the core loads zlib already):
// one small library where Qt's image writer costs loading Qt Gui.

#include <cstdint>
#include <vector>

#include "pixels/Pixels.h"

namespace tvr {

// Throws EPixelsError (BmpPixels.h) when the picture is empty or the
// encoder fails.
std::vector<uint8_t> EncodePng(const TPixels& picture);

}  // namespace tvr
