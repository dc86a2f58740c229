/*
 * Maps a frame's rewritten byte ranges to picture rows by dividing offsets past the pixel start by
 * the row stride.
 */
#include "gst/ChangedRows.h"

#include <algorithm>

namespace tvr {

bool ChangedRows(const TBmpInfo& info, const TFrameChange& change, std::vector<uint8_t>& rows) {
  if (change.Whole || (info.Compression != biRgb && info.Compression != biBitfields) || info.RowStride <= 0) {
    return false;
  }
  rows.assign(size_t(std::max(info.Height, 0)), 0);
  for (const TByteSpan& span : change.Spans) {
    if (span.End <= span.Begin) continue;
    if (span.Begin < info.PixelOffset) return false;
    const int64_t first = (span.Begin - info.PixelOffset) / info.RowStride;
    // End is exclusive: with a stride of 24, bytes 0 to 24 touch row 0 alone. Bytes after the last
    // row mark nothing.
    const int64_t last = std::min<int64_t>((span.End - 1 - info.PixelOffset) / info.RowStride, info.Height - 1);
    for (int64_t row = first; row <= last; ++row) rows[size_t(info.TopDown ? row : info.Height - 1 - row)] = 1;
  }
  return true;
}

}  // namespace tvr
