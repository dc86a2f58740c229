/*
 * Keeps the whole message in FMessage apart from the text drawn: SetMessage stores it, and Elide
 * cuts a one-line copy to the current width, again at each resize, so a widened label shows more.
 */
#include "app/ProblemLabel.h"

#include <QMouseEvent>

namespace tvr {

TProblemLabel::TProblemLabel(QWidget* parent) : QLabel(parent) {
  // The width hint is ignored, so a long message cannot widen the window; Elide fits the text to
  // the width given.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TProblemLabel::SetMessage(const QString& message, bool quiet) {
  FMessage = message;
  setStyleSheet(quiet ? QStringLiteral("color: #404040") : QStringLiteral("color: #b00000"));
  setToolTip(message);
  setCursor(message.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  Elide();
}

QSize TProblemLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void TProblemLabel::Elide() {
  // One line: a message of several lines shows its first, and the box the rest.
  const QString line = QString(FMessage).replace(QLatin1Char('\n'), QLatin1Char(' '));
  setText(fontMetrics().elidedText(line, Qt::ElideRight, width()));
}

void TProblemLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void TProblemLabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && !FMessage.isEmpty()) emit Clicked();
}

}  // namespace tvr
