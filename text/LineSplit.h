#pragma once
// A block of text rows split into its lines: runs of ink rows between rows
// of bare ground, with the thin marks a row or two off a line (underscores,
// the dots of i and j) kept with it, and runs taller than a line (lines set
// so close that descenders touch the next line's capitals) cut at the row
// pitch the text repeats at, as a terminal's row grid does.

#include <QImage>
#include <QRect>
#include <utility>
#include <vector>

namespace tvr::text {

// The rows [first, last) of each line in block (on the 8-bit grey
// picture), from top to bottom. pitchHint: the row pitch seen before in
// this place (0: none), used where the block itself shows none.
std::vector<std::pair<int, int>> SplitLines(const QImage& grey, const QRect& block, int pitchHint = 0);

// The pitch rows of text repeat at in rows [first, last) of block's
// columns: the lag at which the rows' ink profile repeats best, when it
// repeats clearly and at least twice; 0 when it does not.
int RowPitch(const QImage& grey, const QRect& block, int first, int last);

}  // namespace tvr::text
