#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>
#include <QStandardPaths>

#include "app/ExportDialog.h"
#include "app/MainWindow.h"
#include "core/TimeText.h"

// What the window's actions do: every key of the key table and the menu's
// items end here, and go to the commands or to the window's own dialogs,
// views and Find.

namespace tvr {

void TfmTevrinPlayer::Act(TAction action) {
  // Playback, jumps, speed and volume are the commands'; they say when they
  // are done (ConnectParts).
  if (FCommands.Do(action)) return;
  Guarded([&] {
    switch (action) {
      case TAction::Fullscreen:
        ToggleFullscreen();
        break;
      case TAction::LeaveFullscreen:
        if (isFullScreen()) ToggleFullscreen();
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
        FFind.Open();
        break;
      case TAction::FindNext:
        FFind.Step(+1);
        break;
      case TAction::FindPrevious:
        FFind.Step(-1);
        break;
      default:  // the commands'
        break;
    }
  });
  FStatus.Refresh();
  FStatus.Say(action);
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

}  // namespace tvr
