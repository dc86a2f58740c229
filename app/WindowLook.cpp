#include "app/WindowLook.h"

#include <QPalette>
#include <QStringList>

namespace tvr {

namespace {
const QString kFontName = QStringLiteral("굴림체");
}  // namespace

namespace {
// Whole seconds: "01:23", or "1:02:03" when the recording is an hour or longer.
QString WholeSecondsText(int64_t ms, int64_t durationMs) {
  const int64_t s = ms / 1000;
  if (durationMs >= 3600000) {
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
  }
  return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}
}  // namespace

QString ClockText(int64_t ms, int64_t durationMs) {
  if (ms < 0) ms = 0;
  // A recording of a few seconds would read "00:00 / 00:00" in whole seconds.
  if (durationMs > 0 && durationMs < 10000)
    return WholeSecondsText(ms, durationMs) + QStringLiteral(".%1").arg(ms / 100 % 10);
  return WholeSecondsText(ms, durationMs);
}

QString ExactClockText(int64_t ms, int64_t durationMs) {
  if (ms < 0) ms = 0;
  return WholeSecondsText(ms, durationMs) + QStringLiteral(".%1").arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString SpeedText(double speed) { return QString::number(speed, 'g', 3) + QChar(0x00D7); }

QString StateText(TPlayState state) {
  switch (state) {
    case TPlayState::Closed:
      return QString();
    case TPlayState::Stopped:
      return QStringLiteral("Stopped");
    case TPlayState::Playing:
      return QStringLiteral("Playing");
    case TPlayState::Paused:
      return QStringLiteral("Paused");
    case TPlayState::AtTheEnd:
      return QStringLiteral("At the end");
  }
  return QString();
}

QFont PlayerFont(int pixelSize) {
  // The Korean captions are asked for in the classic Korean monospace face;
  // here a Korean monospace face that is actually installed stands in.
  if (!QFont::substitutes(kFontName).contains(QStringLiteral("NanumGothicCoding"))) {
    QFont::insertSubstitutions(kFontName, {QStringLiteral("NanumGothicCoding"), QStringLiteral("NanumGothic")});
  }
  QFont font(kFontName);
  font.setPixelSize(pixelSize);  // pixels, so the system's font scaling leaves it alone
  return font;
}

void SetColors(QWidget& widget, const QColor& background, const QColor& text) {
  QPalette palette = widget.palette();
  if (background.isValid()) palette.setColor(QPalette::Window, background);
  if (text.isValid()) palette.setColor(QPalette::WindowText, text);
  widget.setPalette(palette);
}

}  // namespace tvr
