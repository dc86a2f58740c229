#include "app/WindowPlacement.h"

#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tvr {

namespace {

// A frame not drawn yet is guessed at this much on each side (a title bar
// above is the most any window manager adds).
constexpr int kGuessedFrame = 32;

QRect RoomOf(const QWidget& window) {
  const QScreen* screen = window.screen();
  return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

QRect KeptInside(QRect outer, const QRect& room) {
  if (room.isEmpty()) return outer;
  outer.setSize(outer.size().boundedTo(room.size()));
  outer.moveLeft(std::clamp(outer.left(), room.left(), room.right() - outer.width() + 1));
  outer.moveTop(std::clamp(outer.top(), room.top(), room.bottom() - outer.height() + 1));
  return outer;
}

void PlaceFirstWindow(QWidget& window) {
  const QRect room = RoomOf(window);
  if (room.isEmpty()) return;
  const QMargins frame(kGuessedFrame / 4, kGuessedFrame, kGuessedFrame / 4, kGuessedFrame / 4);
  const QSize inside = window.size().boundedTo(room.marginsRemoved(frame).size()).expandedTo(window.minimumSizeHint());
  window.resize(inside);
  QRect outer(QPoint(), inside.grownBy(frame));
  outer.moveCenter(room.center());
  outer = KeptInside(outer, room);
  window.move(outer.topLeft());
}

void ResizeOnScreen(QWidget& window, QSize inside) {
  const QRect room = RoomOf(window);
  // The frame's sides as they are now: the window manager keeps them when
  // the inside changes size.
  const QRect outerNow = window.frameGeometry(), insideNow = window.geometry();
  const QMargins frame(insideNow.left() - outerNow.left(), insideNow.top() - outerNow.top(),
                       outerNow.right() - insideNow.right(), outerNow.bottom() - insideNow.bottom());
  if (!room.isEmpty()) inside = inside.boundedTo(room.marginsRemoved(frame).size());
  inside = inside.expandedTo(window.minimumSizeHint());
  const QRect outer = KeptInside(QRect(outerNow.topLeft(), inside.grownBy(frame)), room);
  window.resize(inside);
  window.move(outer.topLeft());  // move() places the frame's corner
}

}  // namespace tvr
