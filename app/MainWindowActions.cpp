#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/ExportDialog.h"
#include "app/MainWindow.h"
#include "app/SpeedSteps.h"
#include "app/WindowLook.h"
#include "core/TimeText.h"
#include "voiceout/VoicePlayer.h"

// What the window's actions do: every key of the key table, the menu's
// items and the seek bar end here.

namespace tvr {

namespace {
constexpr int64_t kSkipPausesMs = 2000;
}  // namespace

void TfmTevrinPlayer::Act(TAction action) {
  // A frame step shows the time to the millisecond until anything else is done.
  FExactTime = action == TAction::NextPicture || action == TAction::PreviousPicture;
  switch (action) {
    case TAction::Back5:
    case TAction::Forward5:
    case TAction::Back60:
    case TAction::Forward60:
    case TAction::NextPicture:
    case TAction::PreviousPicture:
    case TAction::First:
    case TAction::Last:
      btResume.Withdraw();  // the user has gone elsewhere
      break;
    default:
      break;
  }
  Guarded([&] {
    switch (action) {
      case TAction::PlayPause:
        if (FPlayer->State() == TPlayState::Playing) {
          FPlayer->Pause();
        } else {
          FPlayer->Play();
        }
        break;
      case TAction::Back5:
        SeekBy(-5000);
        break;
      case TAction::Forward5:
        SeekBy(5000);
        break;
      case TAction::Forward60:
        SeekBy(60000);
        break;
      case TAction::Back60:
        SeekBy(-60000);
        break;
      case TAction::NextPicture:
        FPlayer->StepFrame(+1);
        break;
      case TAction::PreviousPicture:
        FPlayer->StepFrame(-1);
        break;
      case TAction::Slower:
        SetSpeed(NextSpeed(FPlayer->Speed(), -1));
        break;
      case TAction::Faster:
        SetSpeed(NextSpeed(FPlayer->Speed(), +1));
        break;
      case TAction::NormalSpeed:
        SetSpeed(1.0);
        break;
      case TAction::Mute:
        ToggleMute();
        break;
      case TAction::VolumeDown:
      case TAction::VolumeUp:
        SetVolume(FHistory.Volume() + (action == TAction::VolumeUp ? 10 : -10));
        break;
      case TAction::Fullscreen:
        ToggleFullscreen();
        break;
      case TAction::LeaveFullscreen:
        if (isFullScreen()) ToggleFullscreen();
        break;
      case TAction::First:
        SeekTo(0);
        break;
      case TAction::Last:
        SeekTo(FPlayer->Duration());
        break;
      case TAction::Open:
        btOpenClick();
        break;
      case TAction::Export:
        ShowExport();
        break;
      case TAction::Quit:
      case TAction::QuitCtrl:
        close();
        break;
      case TAction::SavePicture:
        SavePicture();
        break;
      case TAction::ActualSize:
        frScreen.SetActualSize(!frScreen.ActualSize());
        break;
      case TAction::SkipPauses:
        FPlayer->SetSkipPauses(FPlayer->SkipPauses() > 0 ? 0 : kSkipPausesMs);
        break;
      case TAction::Window50:
        SetWindowScale(0.5);
        break;
      case TAction::Window100:
        SetWindowScale(1.0);
        break;
      case TAction::Window200:
        SetWindowScale(2.0);
        break;
      case TAction::Help:
        ShowShortcuts();
        break;
      case TAction::Find:
        OpenFind();
        break;
      case TAction::FindNext:
        FindStep(+1);
        break;
      case TAction::FindPrevious:
        FindStep(-1);
        break;
    }
  });
  ShowState();
  SayDone(action);
}

void TfmTevrinPlayer::SayDone(TAction action) {
  if (!FPlayer) return;
  const int64_t duration = FPlayer->Duration();
  const QString at =
      (FExactTime ? ExactClockText(FPlayer->Position(), duration) : ClockText(FPlayer->Position(), duration)) +
      QStringLiteral(" / ") + ClockText(duration, duration);
  QString text;
  switch (action) {
    case TAction::PlayPause:
      text = FPlayer->State() == TPlayState::Playing ? QStringLiteral("Play") : QStringLiteral("Pause");
      break;
    case TAction::Back5:
    case TAction::Back60:
    case TAction::First:
      text = QStringLiteral("◀◀ ") + at;
      break;
    case TAction::Forward5:
    case TAction::Forward60:
    case TAction::Last:
      text = QStringLiteral("▶▶ ") + at;
      break;
    case TAction::NextPicture:
    case TAction::PreviousPicture:
      text =
          (action == TAction::NextPicture ? QStringLiteral("Next picture  ") : QStringLiteral("Previous picture  ")) +
          at;
      break;
    case TAction::Slower:
    case TAction::Faster:
    case TAction::NormalSpeed:
      text = QStringLiteral("Speed ") + SpeedText(FPlayer->Speed());
      break;
    case TAction::Mute:
    case TAction::VolumeDown:
    case TAction::VolumeUp:
      text = FHistory.Muted() ? QStringLiteral("Muted") : QStringLiteral("Volume %1 %").arg(FHistory.Volume());
      break;
    case TAction::SkipPauses:
      text = FPlayer->SkipPauses() > 0 ? QStringLiteral("Skipping pauses (waits cut to 2 s)")
                                       : QStringLiteral("Pauses played in full");
      break;
    case TAction::ActualSize:
      text = frScreen.ActualSize() ? QStringLiteral("1:1") : QStringLiteral("Fit to the window");
      break;
    case TAction::Window50:
    case TAction::Window100:
    case TAction::Window200:
      if (frScreen.Image().Size().isEmpty()) return;
      text = QStringLiteral("Window %1 %")
                 .arg(action == TAction::Window50    ? 50
                      : action == TAction::Window100 ? 100
                                                     : 200);
      break;
    default:
      return;  // what shows itself (dialogs, full screen) needs no word
  }
  if (!FPlayer->Opened() && action != TAction::Mute && action != TAction::VolumeDown && action != TAction::VolumeUp) {
    return;
  }
  lbMessage.Say(text);
}

void TfmTevrinPlayer::SeekBy(int64_t ms) {
  // From the place last asked for, so quick presses add up.
  SeekTo((FScrubMs >= 0 ? FScrubMs : FPlayer->Position()) + ms);
}

void TfmTevrinPlayer::SeekTo(int64_t ms) {
  FScrubMs = -1;
  btResume.Withdraw();
  Guarded([&] { FPlayer->Seek(ms); });
  ShowState();
}

void TfmTevrinPlayer::ScrubTo(qint64 ms) {
  // Moves come faster than pictures can be made: each replaces the one
  // before, and the last is shown as soon as the events in hand are done.
  FScrubMs = ms;
  if (!tmScrub.isActive()) tmScrub.start(0);
}

void TfmTevrinPlayer::SetSpeed(double speed) {
  FPlayer->SetSpeed(speed);
  ShowState();
}

void TfmTevrinPlayer::SavePicture() {
  const QImage picture = frScreen.Image().Current();
  if (picture.isNull()) {
    ShowProblem(QStringLiteral("No picture to save yet"));
    return;
  }
  if (FPictureFolder.isEmpty()) {
    FPictureFolder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (FPictureFolder.isEmpty() || !QDir().mkpath(FPictureFolder)) FPictureFolder = QDir::homePath();
  }
  const QString base =
      QFileInfo(FPlayer->FileName()).completeBaseName() + QLatin1Char('-') +
      QString::fromStdString(FormatTimeText(FPlayer->Position())).replace(QLatin1Char(':'), QLatin1Char('-'));
  QString path = QDir(FPictureFolder).filePath(base + QStringLiteral(".png"));
  for (int n = 2; QFileInfo::exists(path); ++n) {
    path = QDir(FPictureFolder).filePath(QStringLiteral("%1 (%2).png").arg(base).arg(n));
  }
  // Written whole or not at all.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !picture.save(&file, "PNG") || !file.commit()) {
    ShowProblem(QStringLiteral("%1: the picture could not be saved: %2").arg(path, file.errorString()));
    return;
  }
  StatusBar.showMessage(QStringLiteral("Picture saved as %1").arg(path), 5000);
}

void TfmTevrinPlayer::ShowExport() {
  if (!FPlayer->Opened()) {
    ShowProblem(QStringLiteral("Open a recording to export it"));
    return;
  }
  // One export at a time; a finished one's dialog gives way to a new one.
  if (FExport && FExport->Busy()) {
    FExport->raise();
    FExport->activateWindow();
    return;
  }
  FExport = std::make_unique<TExportDialog>(FPlayer->FileName(), FPlayer->Position(), FPlayer->Duration(), this);
  connect(FExport.get(), &TExportDialog::ExportFinished, this,
          [this](const QString& message) { StatusBar.showMessage(message.section(QLatin1Char('\n'), 0, 0), 10000); });
  FExport->show();
}

void TfmTevrinPlayer::ShowShortcuts() {
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Keyboard shortcuts"), ShortcutsHtml(), QMessageBox::Ok, this);
  box.setObjectName(QStringLiteral("ShortcutsBox"));
  box.setTextFormat(Qt::RichText);
  box.exec();
}

void TfmTevrinPlayer::ApplyVolume() {
  FPlayer->Voice().SetVolume(FHistory.Muted() ? 0.0 : FHistory.Volume() / 100.0);
  ShowVolume();
  ShowState();
}

}  // namespace tvr
