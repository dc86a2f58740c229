/*
 * Offers one moment at a time: Offer stores it, shows the button over the view, and arms the two
 * Enter shortcuts and the expiry timer. A click or either key leads to Take, which emits Taken; a
 * timeout leads to Withdraw, which disarms everything. The view's resizes come through an event
 * filter, so the button keeps its corner.
 */
#include "app/ResumeOffer.h"

#include <QEvent>

namespace tvr {

namespace {
constexpr int kShownMs = 8000;
constexpr int kMargin = 16;
}  // namespace

TResumeOffer::TResumeOffer(QWidget& view, QWidget& window)
    : QPushButton(&view),
      FView(view),
      FEnter(QKeySequence(Qt::Key_Enter), &window),
      FReturn(QKeySequence(Qt::Key_Return), &window) {
  setObjectName(QStringLiteral("btResume"));
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setStyleSheet(
      QStringLiteral("QPushButton { background: #2f6fd0; color: white; border: 1px solid #9cc0f5;"
                     " border-radius: 4px; padding: 6px 14px; font-size: 15px; font-weight: bold; }"
                     "QPushButton:hover { background: #3f82e8; }"));
  hide();
  // The keys belong to the window because the button takes no focus; they are enabled only during
  // an offer, leaving Enter free otherwise.
  for (QShortcut* key : {&FEnter, &FReturn}) {
    key->setEnabled(false);
    connect(key, &QShortcut::activated, this, &TResumeOffer::Take);
  }
  connect(this, &QPushButton::clicked, this, &TResumeOffer::Take);
  FExpiry.setSingleShot(true);
  FExpiry.setInterval(kShownMs);
  connect(&FExpiry, &QTimer::timeout, this, &TResumeOffer::Withdraw);
  FView.installEventFilter(this);
}

void TResumeOffer::Offer(int64_t ms, const QString& time) {
  FMs = ms;
  setText(QStringLiteral("Continue from %1  (Enter)").arg(time));
  adjustSize();
  Place();
  show();
  raise();
  FEnter.setEnabled(true);
  FReturn.setEnabled(true);
  FExpiry.start();
}

void TResumeOffer::Withdraw() {
  FExpiry.stop();
  FEnter.setEnabled(false);
  FReturn.setEnabled(false);
  hide();
}

void TResumeOffer::Take() {
  if (!isVisible()) return;
  // Withdrawn first, so whoever handles Taken finds the offer gone and the keys off.
  Withdraw();
  emit Taken(FMs);
}

// In a view 600 high, a button 40 high sits at y = 544; in a view too low for it, at 0.
void TResumeOffer::Place() { move(kMargin, std::max(0, FView.height() - height() - kMargin)); }

bool TResumeOffer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &FView && event->type() == QEvent::Resize) Place();
  return QPushButton::eventFilter(watched, event);
}

}  // namespace tvr
