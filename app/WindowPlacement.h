#pragma once
// Where a top-level window goes on its screen: whole on the screen's free
// area (inside panels and docks), whatever size it asks for.

#include <QRect>
#include <QSize>

class QWidget;

namespace tvr {

// The outer rectangle (frame included) moved, and shrunk if it must be, to
// lie whole inside room.
QRect KeptInside(QRect outer, const QRect& room);

// Before the first show: the window's size bounded by its screen's free area
// (less room for a frame the window manager has not drawn yet), centred there.
void PlaceFirstWindow(QWidget& window);

// Resizes the window's inside to inside, keeping its frame whole on the
// screen. The outer rectangle is worked out from the frame's sizes now: a
// window manager answers a resize later, so reading the frame back after
// resize() would still give the old size and leave the new bottom off the
// screen.
void ResizeOnScreen(QWidget& window, QSize inside);

}  // namespace tvr
