#pragma once
// Which part of the image control to redraw when some pixels of the picture
// changed: at natural size the changed rectangle itself; shrunk, the control
// rows it maps to, widened by the reach of the smoothing filter, so the
// result is exactly what redrawing the whole control gives.

#include <QRect>
#include <QSize>

namespace tvr {

// changed is in picture pixels; the result is in control pixels, inside the
// control. A picture shown at its natural size maps one to one.
QRect RepaintArea(const QRect& changed, const QSize& picture, const QSize& control);

}  // namespace tvr
