#pragma once
// Source pictures for the BMP tests, and how far a loaded picture is from one.

#include <QImage>

namespace tvr::test {

// An Indexed8 picture of the given colours (at most 256), with runs of one
// index and stretches where every pixel differs, for run-length coding.
QImage IndexedPicture(int width, int height, int colours);

// A picture of many colours, opaque.
QImage RgbPicture(int width, int height);

// The largest difference of one channel (alpha included) between two
// pictures; INT_MAX when their sizes differ.
int ChannelDistance(const QImage& a, const QImage& b);

}  // namespace tvr::test
