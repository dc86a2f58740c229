#pragma once
// Where the picture goes inside the screen view: natural size when it fits,
// otherwise shrunk with its proportions kept; never enlarged; centred.

#include <QRect>

namespace tvr {

// Bounds of the picture for a view of W x H and an image of BW x BH pixels.
// Integer arithmetic throughout (products first, then truncating division) so
// the result is the same on every machine; an odd spare pixel goes to the
// left and top margins. An empty image gives a 0 x 0 rectangle at the
// centre; so does a view of zero width or height, which can happen while the
// window is minimised and must not divide by zero.
QRect FrameResize(int W, int H, int BW, int BH);
// The same, but a picture smaller than the view is enlarged to fill it with
// its proportions kept (asked for by the user; never the default).
QRect FrameFill(int W, int H, int BW, int BH);

}  // namespace tvr
