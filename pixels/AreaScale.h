#pragma once
// Scaling a picture by area averaging: each pixel of the result is the
// average of the part of the source it covers, each source pixel weighed by
// how much of it lies inside. Made smaller, a screen keeps the weight of
// thin lines and text as shades instead of dropping them (a terminal's small
// digits do not fall between the samples a bilinear shrink takes); made
// larger, each source pixel becomes a block, blended with its neighbour only
// where a block's edge falls inside a result pixel. Integer arithmetic, so
// the result is the same on every machine.
//
// Two ways in: ScaleByArea for a picture given a row at a time (thumbnails,
// the sheet's tiles), and ScaleRowsByArea for pictures held whole, a band of
// result rows at a time (the player's shrunk picture, brought up to date
// band by band as rows of the source change).

#include <cstdint>
#include <functional>
#include <vector>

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
// size. The source's rows are asked for in order, each once. Pixels with
// alpha are averaged premultiplied, so a clear pixel lends no colour to its
// neighbours.
TPixels ScaleByArea(TSize source, bool alpha, const TRowSource& rows, TSize size);

// Along one side: for each result pixel the source pixels it covers and how
// much of it each covers, in 1/16384; the weights of one result pixel add up
// to exactly one, so a plain colour stays exactly itself.
struct TAreaAxis {
  std::vector<int> First;   // first source pixel of result pixel i
  std::vector<int> Count;   // how many
  std::vector<int> Offset;  // where its weights start in Weights
  std::vector<uint16_t> Weights;
};
TAreaAxis AreaAxis(int source, int result);

// Result rows [y0, y1] of a picture of 4 bytes a pixel (each byte averaged
// on its own, whatever the channels' order) from its source: sourceRow(y)
// gives source row y, resultRow(y) the result row to fill. Down first, on
// whole source rows (a plain multiply-add over bytes the compiler
// vectorises), then across, on the one row that gives: the per-pixel work is
// done at the smaller size.
void ScaleRowsByArea(const TAreaAxis& across, const TAreaAxis& down, int y0, int y1,
                     const std::function<const uint8_t*(int y)>& sourceRow,
                     const std::function<uint8_t*(int y)>& resultRow);

}  // namespace tvr
