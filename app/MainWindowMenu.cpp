/*
 * Builds the player's menu and keeps its list of recent files in step with FHistory. Most items
 * carry a TAction and hand it to Act(). BuildMenu() has to run first because it creates
 * FRecentMenu, which BuildRecentMenu() then empties and refills from FHistory. RememberOpenFile()
 * and the Clear history item both change the history and then rebuild that submenu, so the two
 * don't drift apart.
 */
#include <QFileInfo>

#include "app/MainWindow.h"

// The window's menu (the toolbar's menu button and the picture's context
// menu), the recent files in it, and what is remembered for them.

namespace tvr {

void TfmTevrinPlayer::BuildMenu() {
  FMenu.setObjectName(QStringLiteral("FMenu"));
  // Adds one entry that runs an action. The text after the tab lands in the menu's shortcut
  // column, but it is only a label: no shortcut is set on the QAction here. The action is captured
  // by value because the handler outlives this call.
  auto item = [this](QMenu* menu, const QString& text, TAction action) {
    const QString keys = KeysOf(action);
    menu->addAction(keys.isEmpty() ? text : text + QLatin1Char('\t') + keys, this, [this, action] { Act(action); });
  };
  QMenu* file = FMenu.addMenu(QStringLiteral("&File"));
  item(file, QStringLiteral("&Open…"), TAction::Open);
  FRecentMenu = file->addMenu(QStringLiteral("&Recent"));
  FRecentMenu->setObjectName(QStringLiteral("FRecentMenu"));
  item(file, QStringLiteral("&Export…"), TAction::Export);
  item(file, QStringLiteral("&Save picture as PNG"), TAction::SavePicture);
  file->addSeparator();
  item(file, QStringLiteral("&Quit"), TAction::Quit);
  QMenu* playback = FMenu.addMenu(QStringLiteral("&Playback"));
  item(playback, QStringLiteral("Play / &pause"), TAction::PlayPause);
  playback->addAction(QStringLiteral("&Stop"), this, &TfmTevrinPlayer::btStopClick);
  item(playback, QStringLiteral("&Next picture"), TAction::NextPicture);
  item(playback, QStringLiteral("P&revious picture"), TAction::PreviousPicture);
  item(playback, QStringLiteral("S&lower"), TAction::Slower);
  item(playback, QStringLiteral("&Faster"), TAction::Faster);
  item(playback, QStringLiteral("Normal spee&d"), TAction::NormalSpeed);
  item(playback, QStringLiteral("S&kip pauses on / off"), TAction::SkipPauses);
  playback->addSeparator();
  item(playback, QStringLiteral("Volume &up"), TAction::VolumeUp);
  item(playback, QStringLiteral("Volume do&wn"), TAction::VolumeDown);
  item(playback, QStringLiteral("&Mute / sound on"), TAction::Mute);
  playback->addSeparator();
  item(playback, QStringLiteral("F&ind on the screen…"), TAction::Find);
  item(playback, QStringLiteral("Next &hit"), TAction::FindNext);
  item(playback, QStringLiteral("Pre&vious hit"), TAction::FindPrevious);
  QMenu* view = FMenu.addMenu(QStringLiteral("&View"));
  item(view, QStringLiteral("&Full screen"), TAction::Fullscreen);
  item(view, QStringLiteral("&1:1 / fit to the window"), TAction::ActualSize);
  QMenu* sizes = view->addMenu(QStringLiteral("&Window"));
  item(sizes, QStringLiteral("&50 %"), TAction::Window50);
  item(sizes, QStringLiteral("&100 %"), TAction::Window100);
  item(sizes, QStringLiteral("&200 %"), TAction::Window200);
  // The handler hangs on triggered(), which a user's choice emits and setChecked() does not, so
  // SetEnlarge() can set the tick itself without being called again.
  FEnlargeItem =
      view->addAction(QStringLiteral("&Enlarge small recordings"), this, [this](bool on) { SetEnlarge(on); });
  FEnlargeItem->setCheckable(true);
  QMenu* help = FMenu.addMenu(QStringLiteral("&Help"));
  item(help, QStringLiteral("&Keyboard shortcuts"), TAction::Help);
  help->addAction(QStringLiteral("&README"), this, &TfmTevrinPlayer::lbURLClick);
}

void TfmTevrinPlayer::BuildRecentMenu() {
  if (!FRecentMenu) return;
  FRecentMenu->clear();
  int n = 0;
  for (const TRecentFile& recent : FHistory.Recent()) {
    // Copied for the handler, which runs long after the loop and its reference are gone.
    const QString path = recent.Path;
    // The digit is the entry's access key: 1 to 9, then 0 for the tenth, as 10 % 10 is 0.
    FRecentMenu
        ->addAction(QStringLiteral("&%1 %2").arg(++n % 10).arg(QFileInfo(path).fileName()), this,
                    [this, path] { Guarded([&] { OpenAndPlay(path); }); })
        ->setToolTip(path);
  }
  // QMenu shows no tooltips unless told to, and the full path is what tells apart recordings of
  // the same name.
  FRecentMenu->setToolTipsVisible(true);
  FRecentMenu->addSeparator();
  QAction* clear = FRecentMenu->addAction(QStringLiteral("&Clear history"), this, [this] {
    FHistory.Clear();
    BuildRecentMenu();
  });
  clear->setEnabled(!FHistory.Recent().empty());
}

// Stores where the open recording stands. It must run while the player still has the file open, as
// otherwise it returns with nothing stored.
void TfmTevrinPlayer::RememberOpenFile() {
  if (!FPlayer || !FPlayer->Opened()) return;
  // With a duration of 60000 ms, positions below 1000 or from 59000 on are stored as 0, and 30000
  // is stored as it is. A recording of 2000 ms or less is stored as 0 wherever it stands.
  const int64_t duration = FPlayer->Duration(), position = FPlayer->Position();
  // Watched to the end (or nearly) or barely begun: next time from the start.
  const bool whole = FPlayer->State() == TPlayState::AtTheEnd || position >= duration - 1000 || position < 1000;
  FHistory.Remember(FPlayer->FileName(), whole ? 0 : position);
  BuildRecentMenu();
}

}  // namespace tvr
