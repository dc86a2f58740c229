#pragma once
// Scaling a picture by area averaging: each pixel of the result is the
// average of the part of the source it covers, each source pixel weighed by
// how much of it lies inside. Made smaller, a screen keeps the weight of
// thin lines and text as shades instead of dropping them; made larger, each
// source pixel becomes a block, blended with its neighbour only where a
// block's edge falls inside a result pixel. Pixels with alpha are averaged
// premultiplied, so a clear pixel lends no colour to its neighbours.

#include <cstdint>
#include <functional>

#include "pixels/Pixels.h"

namespace tvr {

struct TSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TSize&) const = default;
};

// The largest size within box x box with the source's shape, its sides
// rounded down as Qt's KeepAspectRatio rounds them, and never below one.
TSize FitInSquare(TSize source, int box);

// Fills out (width pixels, 0xAARRGGBB) with source row y, counted from the top.
using TRowSource = std::function<void(int y, uint32_t* out)>;

// The source (size, whether its pixels carry alpha, its rows) scaled to
// size. The source's rows are asked for in order, each once.
TPixels ScaleByArea(TSize source, bool alpha, const TRowSource& rows, TSize size);

}  // namespace tvr
