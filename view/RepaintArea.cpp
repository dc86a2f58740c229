#include "view/RepaintArea.h"

#include <cstdint>

namespace tvr {
namespace {
// A shrunk pixel blends the two source pixels on either side of the point it
// samples, so a changed source pixel reaches less than two control pixels
// past its own mapped bounds at any shrink factor.
constexpr int64_t kFilterReach = 2;
}  // namespace

QRect RepaintArea(const QRect& changed, const QSize& picture, const QSize& control) {
  const QRect bounds(QPoint(0, 0), control);
  if (changed.isEmpty() || picture.isEmpty() || control.isEmpty()) return QRect();
  if (picture == control) return changed & bounds;
  // Shrunk, whole rows of the control: Qt's smoothing gives pixels that
  // depend on where and how long a clipped run of them is, so only runs the
  // width of the control come out as a whole redraw makes them.
  const int64_t ph = picture.height(), ch = control.height();
  const int64_t y0 = int64_t(changed.top()) * ch / ph - kFilterReach;
  const int64_t y1 = (int64_t(changed.bottom() + 1) * ch + ph - 1) / ph + kFilterReach;
  return QRect(QPoint(0, static_cast<int>(y0)), QPoint(control.width() - 1, static_cast<int>(y1 - 1))) & bounds;
}

}  // namespace tvr
