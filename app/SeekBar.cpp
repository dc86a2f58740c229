/*
 * Converts between places on the slider and milliseconds of the recording. Track takes the
 * handle's travel from the style, and both TimeAt and paintEvent measure along it, so a mark is
 * drawn where the pointer reads the same time. SetDuration sets the range that positions, marks
 * and damaged spans are clamped to, so it must come before SetPosition. The user's clicks and
 * drags go out as SeekRequested, while SetPosition moves the handle silently.
 */
#include "app/SeekBar.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <algorithm>

#include "core/TimeText.h"

namespace tvr {

TSeekBar::TSeekBar(QWidget* parent) : TJumpSlider(Qt::Horizontal, parent) {
  setFocusPolicy(Qt::NoFocus);  // the window's keys stay the window's
  setMouseTracking(true);
  setRange(0, 0);
  setEnabled(false);
  connect(this, &QSlider::sliderMoved, this, [this](int value) { emit SeekRequested(value); });
}

void TSeekBar::SetDuration(int64_t ms) {
  // A slider counts in int: recordings past 24 days are held to that.
  setRange(0, static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX)));
  setEnabled(ms > 0);
}

void TSeekBar::SetPosition(int64_t ms) {
  // During a drag, playback's progress would pull the handle from under the pointer.
  if (isSliderDown()) return;
  // Keeps valueChanged from reporting playback's own progress as a change.
  const QSignalBlocker quiet(this);
  setValue(static_cast<int>(std::clamp<int64_t>(ms, 0, maximum())));
}

TSeekBar::TTrack TSeekBar::Track() const {
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
  // The handle's centre stays half a handle inside each end: a groove 400 wide from 0 with a
  // handle of 20 gives From 10, Span 380. At least 1, so the clamp in TimeAt has valid bounds on a
  // very narrow bar.
  return {groove.left() + handle.width() / 2, std::max(1, groove.width() - handle.width())};
}

int64_t TSeekBar::TimeAt(int x) const {
  const auto [from, span] = Track();
  // With that track and a length of 60000 ms, x = 200 is 190 of 380, so 30000. Places beyond
  // either end give 0 or the full length.
  return QStyle::sliderValueFromPosition(minimum(), maximum(), std::clamp(x - from, 0, span), span);
}

void TSeekBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !isEnabled()) {
    QSlider::mousePressEvent(event);
    return;
  }
  // The handle moves under the pointer at once and is dragged from there.
  QSlider::mousePressEvent(event);
  emit SeekRequested(sliderPosition());
}

void TSeekBar::mouseMoveEvent(QMouseEvent* event) {
  QSlider::mouseMoveEvent(event);
  if (!isEnabled()) return;
  const QPoint at = event->position().toPoint();
  if (FPreviewed) {
    // In a drag the pointer may leave the bar, so x is held to its pixels.
    emit Hovered(TimeAt(at.x()), std::clamp(at.x(), 0, width() - 1));
    return;
  }
  QToolTip::showText(mapToGlobal(at), QString::fromStdString(FormatTimeText(TimeAt(at.x()))), this);
}

void TSeekBar::SetMarks(std::vector<int64_t> ms) {
  FMarks = std::move(ms);
  update();
}

void TSeekBar::SetDamaged(std::vector<std::pair<int64_t, int64_t>> spans) {
  if (spans == FDamaged) return;
  FDamaged = std::move(spans);
  update();
}

void TSeekBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  if ((FMarks.empty() && FDamaged.empty()) || maximum() <= 0) return;
  const auto [from, span] = Track();
  QPainter painter(this);
  const auto xOf = [&, from = from, span = span](int64_t ms) {
    return from + QStyle::sliderPositionFromValue(minimum(), maximum(),
                                                  static_cast<int>(std::clamp<int64_t>(ms, 0, maximum())), span);
  };
  // A damaged stretch is a red band along the groove, at least a few
  // pixels wide so a short one is seen.
  for (const auto& [begin, end] : FDamaged) {
    const int x = xOf(begin);
    // One pixel is added on either side: from 100 to 150 fills 99 to 150, and a span falling on a
    // single pixel is still 3 wide.
    painter.fillRect(x - 1, height() / 2 - 2, std::max(3, xOf(end) - x + 2), 5, QColor(200, 30, 30));
  }
  // Drawn after the damage, so a mark inside a damaged stretch stays visible.
  for (const int64_t ms : FMarks) painter.fillRect(xOf(ms) - 1, 1, 3, height() - 2, QColor(255, 128, 0));
}

void TSeekBar::leaveEvent(QEvent* event) {
  QSlider::leaveEvent(event);
  if (FPreviewed) emit HoverLeft();
}

void TSeekBar::hideEvent(QHideEvent* event) {
  QSlider::hideEvent(event);
  if (FPreviewed) emit HoverLeft();
}

bool TSeekBar::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && isEnabled()) {
    if (FPreviewed) return true;  // the preview names the time
    auto* help = static_cast<QHelpEvent*>(event);
    QToolTip::showText(help->globalPos(), QString::fromStdString(FormatTimeText(TimeAt(help->pos().x()))), this);
    return true;
  }
  return QSlider::event(event);
}

}  // namespace tvr
