#include <QFileInfo>
#include <QStringList>

#include "app/MainWindow.h"
#include "app/WindowLook.h"

// The window's view of the controller: the seek bar, the time, the title,
// the status bar and the buttons' states, and the problems reported.

namespace tvr {

void TfmTevrinPlayer::ShowProblem(const QString& message) {
  lbProblem.setText(message);
  lbProblem.setToolTip(message);
}

void TfmTevrinPlayer::ShowState() {
  if (!FPlayer) return;
  const TPlayState state = FPlayer->State();
  const int64_t duration = FPlayer->Duration();
  const int64_t position = std::min(FPlayer->Position(), duration);
  sbSeek.SetDuration(duration);
  sbSeek.SetPosition(position);
  const QString time = ClockText(position, duration) + QStringLiteral(" / ") + ClockText(duration, duration);
  lbTime.setText(time);
  const QString name = QFileInfo(FPlayer->FileName()).fileName();
  const QString title = state == TPlayState::Closed ? FCaption : name + QStringLiteral(" — ") + FCaption;
  if (windowTitle() != title) setWindowTitle(title);
  lbHint.setVisible(state == TPlayState::Closed);
  lbHint.setGeometry(frScreen.rect());
  QStringList status;
  if (state != TPlayState::Closed) {
    status << name;
    const QSize size = frScreen.Image().Size();
    if (!size.isEmpty()) status << QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
    status << StateText(state) << time;
    if (FPlayer->Speed() != 1.0) status << SpeedText(FPlayer->Speed());
    if (FPlayer->SkipPauses() > 0) status << QStringLiteral("skipping pauses");
    if (frScreen.ActualSize()) status << QStringLiteral("1:1");
    if (FHistory.Muted()) {
      status << QStringLiteral("muted");
    } else if (FHistory.Volume() != TPlayerHistory::kDefaultVolume) {
      status << QStringLiteral("volume %1%").arg(FHistory.Volume());
    }
  }
  const QString text = status.join(QStringLiteral("   "));
  if (lbStatus.text() != text) lbStatus.setText(text);
  btPlay.SetLit(state == TPlayState::Playing);
  btPause.SetLit(state == TPlayState::Paused);
  if (state == TPlayState::Playing) {
    if (!tmPosition.isActive()) tmPosition.start();
  } else {
    tmPosition.stop();
  }
}

}  // namespace tvr
