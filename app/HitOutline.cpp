/*
 * Draws one frame on a see-through child widget laid over the picture control. ShowBox keeps the
 * box in picture pixels and Frame scales it anew at each call, so a resize caught by the event
 * filter needs no new box.
 */
#include "app/HitOutline.h"

#include <QEvent>
#include <QPainter>

namespace tvr {

THitOutline::THitOutline(QWidget& picture) : QWidget(&picture), FPicture(picture) {
  setObjectName(QStringLiteral("HitOutline"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  FPicture.installEventFilter(this);
  hide();
}

THitOutline::~THitOutline() { FPicture.removeEventFilter(this); }

void THitOutline::ShowBox(QRect box, QSize pictureSize) {
  FBox = box;
  FPictureSize = pictureSize;
  setGeometry(FPicture.rect());
  show();
  raise();
  update();
}

QRect THitOutline::Frame() const {
  if (!isVisible() || FPictureSize.isEmpty() || FBox.isEmpty()) return QRect();
  // Each axis has its own scale: a picture 1920 wide on a control 960 wide gives sx 0.5, so a box
  // at x 200, 100 wide, is framed at x 97, 56 wide.
  const double sx = double(width()) / FPictureSize.width(), sy = double(height()) / FPictureSize.height();
  // A margin around the words, so the frame does not cover them.
  return QRect(int(FBox.x() * sx) - 3, int(FBox.y() * sy) - 3, int(FBox.width() * sx) + 6, int(FBox.height() * sy) + 6);
}

void THitOutline::paintEvent(QPaintEvent*) {
  if (FPictureSize.isEmpty() || FBox.isEmpty()) return;
  const QRect on = Frame();
  QPainter painter(this);
  painter.setPen(QPen(QColor(kFoundColour), 2));
  // Held one pixel inside the widget, so the two-pixel pen is not cut off at its edges.
  painter.drawRect(on.intersected(rect().adjusted(1, 1, -1, -1)));
}

bool THitOutline::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &FPicture && event->type() == QEvent::Resize) setGeometry(FPicture.rect());
  return QWidget::eventFilter(watched, event);
}

}  // namespace tvr
