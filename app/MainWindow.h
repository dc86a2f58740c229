#pragma once
// The player's one window: toolbar (open, play, pause, stop, the toolbar
// check box, the documentation link), the screen view and an empty status
// bar. It owns the playback controller, plays the recording named on the
// command line, and keeps its window state and toolbar choice in the
// settings file.

#include <QHBoxLayout>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>

#include "app/Controls.h"
#include "player/TvrPlayer.h"
#include "view/ScreenView.h"

namespace tvr {

class TfmTevrinPlayer;

// The settings file, "Zizor.ini" beside the program or in the user's
// configuration directory (util/ProgramPlaces.h); fixed at program start.
extern const QString IniFileName;
// The program's main window while it runs.
extern TfmTevrinPlayer* fmTevrinPlayer;

// The documentation the toolbar's link opens: the installed README, or the
// one shipped beside the programs in a build tree.
QString DocumentationAddress();

class TfmTevrinPlayer : public QWidget {
  Q_OBJECT
 public:
  // arguments: the command line without the program name; the first one, if
  // any, is played shortly after the event loop starts.
  TfmTevrinPlayer(TRevision revision, QString iniFileName, QStringList arguments, QWidget* parent = nullptr);
  ~TfmTevrinPlayer() override;

  TTvrPlayer& Player() { return *FPlayer; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormClose();
  void tmClockTimer();
  void btOpenClick();
  void btPlayClick();
  void btPauseClick();
  void btStopClick();
  void cbVisibleClick();
  void frScreenMouseMove(QWidget* sender, Qt::KeyboardModifiers shift, int x, int y);
  void lbURLMouseEnter();
  void lbURLMouseLeave();
  void lbURLClick();

  void OpenAndPlay(const QString& fileName);
  void SetBorderSizeable(bool sizeable);
  void SetChromeShown(bool shown);
  // Runs a handler; an error it raises is shown in an error box and the
  // window carries on.
  template <class Handler>
  void Guarded(Handler&& handler);
  void ShowError(const QString& message);

  TRevision FRevision;
  QString FIniFileName;
  QStringList FArguments;

  // Parents before children: members are destroyed in reverse order.
  QWidget plToolBar;
  TXPButton btOpen;
  TXPButton btPlay;
  TXPButton btPause;
  TXPButton btStop;
  TXPCheckBox cbVisible;
  TClickLabel lbURL;
  TfrScreen frScreen;
  QStatusBar StatusBar;
  QTimer tmClock;
  QVBoxLayout FLayout;
  QHBoxLayout FToolBarLayout;
  QMargins FFrameMargins;  // the border's widths when it was last taken off
  QString FOpenDirectory;  // where the open dialog was last left

  // Last, so it is destroyed before the view it draws into.
  std::unique_ptr<TTvrPlayer> FPlayer;
};

}  // namespace tvr
