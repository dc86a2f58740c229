#pragma once
// Pictures handed out: BMP bytes (the decoder's, any layout the display
// shows) written into a caller's buffer in a named pixel format, rows from
// the top; and the rectangle a frame's rewritten bytes cover.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "capi/tvr.h"
#include "core/BmpCheck.h"
#include "core/DesktopUnZip.h"
#include "pixels/BmpPixels.h"

namespace tvr::capi {

// Where a picture goes, as the caller gave it.
struct TPictureTarget {
  int Format = 0;
  void* Buffer = nullptr;
  size_t Stride = 0;  // 0: the least for the width
  size_t Capacity = 0;
};

// Checks the format (throws EStatus TVR_ERR_ARGUMENT).
void CheckFormat(int format);

// The picture's headers, for its sizes and the changed rectangle. Throws
// EStatus TVR_ERR_NOT_SHOWN for bytes the display does not show.
TBmpInfo PictureInfo(std::span<const uint8_t> bmp, bool cutShort);

// Fills out's sizes for target; false (TVR_ERR_BUFFER to return) when the
// buffer is null or smaller than they need.
bool SizeFor(const TBmpInfo& info, const TPictureTarget& target, tvr_picture& out);

// Writes picture rows [top, top + rows) into the target, whose sizes SizeFor
// accepted; scratch holds a row on its way to formats other than BGRA.
void WriteRows(const TBmpPixels& pixels, const TPictureTarget& target, const tvr_picture& sizes, int top, int rows,
               std::vector<uint32_t>& scratch);

// The rectangle covering every pixel change rewrote in a picture of info's
// layout (the whole picture for a replaced image, headers or run-length data).
tvr_rect ChangedRect(const TBmpInfo& info, const TFrameChange& change);

tvr_rect WholeRect(const TBmpInfo& info);
// The smallest rectangle holding both.
tvr_rect Union(const tvr_rect& a, const tvr_rect& b);
inline bool IsEmpty(const tvr_rect& r) { return r.width <= 0 || r.height <= 0; }

}  // namespace tvr::capi
