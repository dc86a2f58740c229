#include <QCursor>
#include <QStyle>

#include "app/MainWindow.h"
#include "app/WindowLook.h"

// The seek row: the seek bar across the window's width with the time beside
// it, then the mute button and the volume slider. It sits under the toolbar
// and hides and comes back with it. Hovering the bar shows the picture of the
// moment under the pointer above it (SeekPreview.h).

namespace tvr {

namespace {
constexpr int kSeekRowHeight = 24;
constexpr int kVolumeWidth = 80;
constexpr int kVolumeStep = 5;  // an arrow key on the slider
}  // namespace

void TfmTevrinPlayer::BuildSeekRow() {
  plSeekRow.setObjectName(QStringLiteral("plSeekRow"));
  plSeekRow.setFixedHeight(kSeekRowHeight);
  plSeekRow.setAutoFillBackground(true);
  SetColors(plSeekRow, kToolBarGrey, QColor());

  sbSeek.setObjectName(QStringLiteral("sbSeek"));
  sbSeek.setToolTip(
      QStringLiteral(
          "Click or drag to go anywhere; the wheel jumps 5 seconds (%1 / %2: 5 seconds, %3 / %4: 60 seconds)")
          .arg(KeysOf(TAction::Back5), KeysOf(TAction::Forward5), KeysOf(TAction::Back60), KeysOf(TAction::Forward60)));
  sbSeek.installEventFilter(this);  // the wheel jumps instead of stepping the slider
  // Hovering shows the picture of the moment under the pointer.
  sbSeek.SetPreviewed(true);
  connect(&sbSeek, &TSeekBar::Hovered, this, [this](qint64 ms, int x) {
    if (sbSeek.isEnabled()) FPreview.ShowAt(sbSeek, x, ms);
  });
  connect(&sbSeek, &TSeekBar::HoverLeft, this, [this] {
    // A preview window appearing or growing may tell the bar the pointer
    // left when it has not.
    if (!sbSeek.isVisible() || !sbSeek.rect().contains(sbSeek.mapFromGlobal(QCursor::pos()))) FPreview.Withdraw();
  });
  lbTime.setObjectName(QStringLiteral("lbTime"));
  lbTime.setFont(PlayerFont(13));
  SetColors(lbTime, kToolBarGrey, Qt::white);
  lbTime.setText(QStringLiteral("00:00 / 00:00"));

  btMute.setObjectName(QStringLiteral("btMute"));
  btMute.setCheckable(true);
  btMute.setAutoRaise(true);
  btMute.setFocusPolicy(Qt::NoFocus);
  btMute.setFixedSize(22, 22);
  connect(&btMute, &QToolButton::clicked, this, [this] {
    FCommands.ToggleMute();
    FStatus.Say(TAction::Mute);
  });

  sbVolume.setObjectName(QStringLiteral("sbVolume"));
  sbVolume.setRange(0, 100);
  sbVolume.setSingleStep(kVolumeStep);
  sbVolume.setPageStep(10);
  sbVolume.setFixedWidth(kVolumeWidth);
  sbVolume.setFocusPolicy(Qt::NoFocus);
  sbVolume.setToolTip(QStringLiteral("Volume (%1 / %2, or the wheel over the picture)")
                          .arg(KeysOf(TAction::VolumeDown), KeysOf(TAction::VolumeUp)));
  connect(&sbVolume, &QSlider::valueChanged, this, [this](int volume) {
    FCommands.SetVolume(volume);
    FStatus.Say(TAction::VolumeUp);
  });

  FSeekRowLayout.setContentsMargins(8, 0, 8, 0);
  FSeekRowLayout.setSpacing(6);
  FSeekRowLayout.addWidget(&sbSeek, 1);
  FSeekRowLayout.addWidget(&lbTime);
  FSeekRowLayout.addSpacing(6);
  FSeekRowLayout.addWidget(&btMute);
  FSeekRowLayout.addWidget(&sbVolume);
}

void TfmTevrinPlayer::ShowVolume() {
  const bool muted = FHistory.Muted() || FHistory.Volume() == 0;
  btMute.setChecked(FHistory.Muted());
  btMute.setIcon(style()->standardIcon(muted ? QStyle::SP_MediaVolumeMuted : QStyle::SP_MediaVolume));
  btMute.setToolTip(
      (FHistory.Muted() ? QStringLiteral("Sound on (%1)") : QStringLiteral("Mute (%1)")).arg(KeysOf(TAction::Mute)));
  const QSignalBlocker quiet(sbVolume);
  sbVolume.setValue(FHistory.Volume());
}

}  // namespace tvr
