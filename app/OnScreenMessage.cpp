/*
 * Draws a short text over a view and takes it away again by itself. Say() shows the text whole and
 * starts FHold; when that runs out FFade lowers FOpacity, repainting at each step, and hides the
 * widget at its end.
 */
#include "app/OnScreenMessage.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

namespace tvr {

namespace {
constexpr int kHoldMs = 1000;
constexpr int kFadeMs = 400;
constexpr int kMargin = 16;   // from the view's top left corner
constexpr int kPadding = 10;  // around the text
constexpr int kPixelSize = 20;
}  // namespace

TOnScreenMessage::TOnScreenMessage(QWidget& view) : QWidget(&view), FView(view) {
  setObjectName(QStringLiteral("lbMessage"));
  // Clicks and the wheel go through to the view beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  QFont big = font();
  big.setPixelSize(kPixelSize);
  big.setBold(true);
  setFont(big);
  hide();
  FHold.setSingleShot(true);
  FHold.setInterval(kHoldMs);
  connect(&FHold, &QTimer::timeout, this, [this] { FFade.start(); });
  FFade.setStartValue(1.0);
  FFade.setEndValue(0.0);
  FFade.setDuration(kFadeMs);
  connect(&FFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    FOpacity = value.toDouble();
    update();
  });
  connect(&FFade, &QVariantAnimation::finished, this, &QWidget::hide);
  FView.installEventFilter(this);
}

void TOnScreenMessage::Say(const QString& text) {
  // A fade still running from the last message would go on lowering FOpacity and then hide the new
  // text.
  FFade.stop();
  FText = text;
  FOpacity = 1.0;
  Place();
  show();
  raise();
  update();
  // Starting a running timer restarts it, so each message gets its full hold.
  FHold.start();
}

void TOnScreenMessage::Place() {
  const QSize text = fontMetrics().size(Qt::TextSingleLine, FText);
  // A view 400 pixels wide allows at most 368; one narrower than both margins gives 0, not a
  // negative width. paintEvent() elides what does not fit.
  const int width = std::min(text.width() + 2 * kPadding, std::max(0, FView.width() - 2 * kMargin));
  setGeometry(kMargin, kMargin, width, text.height() + 2 * kPadding);
}

bool TOnScreenMessage::eventFilter(QObject* watched, QEvent* event) {
  // Only watches: the event still reaches the view.
  if (watched == &FView && event->type() == QEvent::Resize && isVisible()) Place();
  return QWidget::eventFilter(watched, event);
}

void TOnScreenMessage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(FOpacity);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()), 6, 6);
  p.fillPath(box, QColor(0, 0, 0, 170));
  p.setPen(Qt::white);
  p.drawText(rect().adjusted(kPadding, 0, -kPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
             fontMetrics().elidedText(FText, Qt::ElideRight, width() - 2 * kPadding));
}

}  // namespace tvr
