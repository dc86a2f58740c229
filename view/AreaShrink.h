#pragma once
// The player's shrunk picture: a QImage shrunk by area averaging
// (pixels/AreaScale.h, the scaling the thumbnails use too).
//
// A rewritten band of source rows touches only the output rows over it, so a
// shrunk picture can be brought up to date band by band (ShrinkRows).

#include <QImage>
#include <QRect>
#include <QSize>

namespace tvr {

// source shrunk to size; each side of size at most the source's (a larger
// side is held to the source's) and at least 1. RGB32 and ARGB32 keep their
// format, anything else comes out RGB32. A null source gives a null image.
QImage AreaShrink(const QImage& source, QSize size);

// Redoes the rows of target, a shrink of source made by AreaShrink, that the
// source rows [firstRow, lastRow] reach, from source as it is now. Returns
// the target rows redone, as a rectangle across its width (empty when none).
QRect ShrinkRows(const QImage& source, QImage& target, int firstRow, int lastRow);

}  // namespace tvr
