/*
 * Paints the toolbar's buttons and check box by hand from a shared set of colours, and turns a
 * label's mouse events into signals. The two button classes leave pressing, clicking and checking
 * to QAbstractButton and supply a size hint and a paintEvent that reads the current state. Setters
 * that change the look call update() to have it painted again.
 */
#include "app/Controls.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace tvr {
namespace {

// Office XP toolbar colours.
const QColor kFace(0xF5, 0xF4, 0xF1);
const QColor kEdge(0x7F, 0x9D, 0xB9);
const QColor kHotFace(0xC1, 0xD2, 0xEE);
const QColor kDownFace(0x98, 0xB5, 0xE2);
const QColor kHotEdge(0x31, 0x6A, 0xC5);

// Pressed or lit wins over hot, and hot over plain. A lit button is drawn pressed even when
// disabled, while a disabled one is not drawn hot. A flat button at rest gets neither face nor
// edge.
void DrawFace(QPainter& p, const QRect& r, const QAbstractButton& button, bool flat, bool lit = false) {
  const bool down = button.isDown() || lit;
  const bool hot = button.isEnabled() && button.underMouse();
  if (flat && !down && !hot) return;
  p.fillRect(r, down ? kDownFace : hot ? kHotFace : kFace);
  p.setPen(hot || down ? kHotEdge : kEdge);
  // A one-pixel outline from drawRect reaches one pixel past the rectangle's width and height, so
  // without the -1 the right and bottom edges would be cut off.
  p.drawRect(r.adjusted(0, 0, -1, -1));
}

}  // namespace

TXPButton::TXPButton(const QString& caption, QWidget* parent, bool flat) : QAbstractButton(parent), FFlat(flat) {
  setText(caption);
  setAttribute(Qt::WA_Hover);  // repaint on entering and leaving
  setFocusPolicy(Qt::NoFocus);
}

void TXPButton::SetLit(bool lit) {
  if (lit == FLit) return;
  FLit = lit;
  update();
}

QSize TXPButton::sizeHint() const { return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(12, 8); }

void TXPButton::SetGlyph(TGlyph glyph) {
  FGlyph = glyph;
  update();
}

void TXPButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawFace(p, rect(), *this, FFlat, FLit);
  const QColor ink =
      isEnabled() ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Disabled, QPalette::Text);
  const QRect inside = rect().translated(isDown() ? 1 : 0, isDown() ? 1 : 0);
  if (FGlyph == TGlyph::None) {
    p.setPen(ink);
    p.drawText(inside, Qt::AlignCenter, text());
    return;
  }
  // One square of side s in the middle holds every glyph, so they match.
  const qreal s = std::min(inside.width(), inside.height()) * 0.42;
  // QRect::center() gives a whole pixel, and the added 0.5 moves to that pixel's middle. In a 25 ×
  // 25 button that is not pressed the centre is 12, the box is centred on 12.5 and s is 10.5.
  const QRectF box(QPointF(inside.center()) - QPointF(s / 2, s / 2) + QPointF(0.5, 0.5), QSizeF(s, s));
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(ink);
  switch (FGlyph) {
    case TGlyph::Play: {
      QPainterPath play;
      // The shift by a tenth of s makes up for a triangle having more of its area on the left.
      play.moveTo(box.topLeft() + QPointF(s * 0.1, 0));
      play.lineTo(box.right() + s * 0.1, box.center().y());
      play.lineTo(box.bottomLeft() + QPointF(s * 0.1, 0));
      play.closeSubpath();
      p.drawPath(play);
      break;
    }
    case TGlyph::Pause:
      // The bars span 0.08 to 0.38 and 0.62 to 0.92 of the width, so both keep the same distance
      // from the sides.
      p.drawRect(QRectF(box.left() + s * 0.08, box.top(), s * 0.3, s));
      p.drawRect(QRectF(box.right() - s * 0.38, box.top(), s * 0.3, s));
      break;
    case TGlyph::Stop:
      p.drawRect(box.adjusted(s * 0.05, s * 0.05, -s * 0.05, -s * 0.05));
      break;
    case TGlyph::None:
      break;
  }
}

TXPCheckBox::TXPCheckBox(const QString& caption, QWidget* parent) : QAbstractButton(parent) {
  setText(caption);
  setCheckable(true);
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::NoFocus);
}

// The 20 covers the 13-pixel box, the 5-pixel gap that paintEvent leaves before the caption, and 2
// to spare.
QSize TXPCheckBox::sizeHint() const { return fontMetrics().size(Qt::TextSingleLine, text()) + QSize(20, 4); }

void TXPCheckBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int side = 13;
  const QRect box(0, (height() - side) / 2, side, side);
  const bool hot = isEnabled() && underMouse();
  p.fillRect(box, isDown() ? kDownFace : hot ? kHotFace : Qt::white);
  p.setPen(hot ? kHotEdge : kEdge);
  p.drawRect(box.adjusted(0, 0, -1, -1));
  if (isChecked()) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 2));
    QPainterPath tick;
    tick.moveTo(box.left() + 3, box.top() + 6.5);
    tick.lineTo(box.left() + 5.5, box.top() + 9);
    tick.lineTo(box.left() + 10, box.top() + 3.5);
    p.drawPath(tick);
    p.setRenderHint(QPainter::Antialiasing, false);
  }
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(rect().adjusted(side + 5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void TClickLabel::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  emit MouseEnter();
}

void TClickLabel::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  emit MouseLeave();
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A release outside the label is no click, so a press can be taken back by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Click();
}

}  // namespace tvr
