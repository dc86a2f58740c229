#pragma once
// The picture rows a frame rewrote, from the bytes it rewrote: a walk frame
// by frame converts just those into the picture before (most frames of a
// screen recording change a few lines of text).

#include <cstdint>
#include <vector>

#include "core/BmpCheck.h"
#include "core/DesktopUnZip.h"

namespace tvr {

// Marks in rows (one a picture row, from the top) the rows change rewrote.
// False when every row must be redone: a whole new image, bytes rewritten
// before the pixels (headers, colour table), or run-length pixels.
bool ChangedRows(const TBmpInfo& info, const TFrameChange& change, std::vector<uint8_t>& rows);

}  // namespace tvr
