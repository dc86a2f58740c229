#pragma once
// The player's one window: toolbar (open, play, pause, stop, the toolbar
// check box, the menu, the documentation link), the seek row (the seek bar,
// the time, mute and volume), the screen view and the status bar (the file,
// its picture size, the state and the position, and what went wrong). It
// composes the parts that do the work and owns the widgets they show in:
//   TPlayerCommands (PlayerCommands.h): what playback, jumps, speed and
//     volume commands do to the controller; no widgets;
//   TStatusPresenter (StatusPresenter.h): everything the window shows of the
//     controller and its problems, refreshed once an event-loop turn;
//   TFindPanel (FindPanel.h): Find, with its bar, index, hits and outline.
// The window itself builds the widgets and the menu (MainWindow.cpp,
// MainWindowMenu.cpp, MainWindowSeekRow.cpp), opens and closes recordings,
// routes keys and menu items to the parts or to its own dialogs
// (MainWindowActions.cpp), hides and shows its bars and border
// (MainWindowChrome.cpp), and sizes itself to the picture
// (MainWindowSizes.cpp). It plays the recording named on the command line and
// keeps its window state and toolbar choice in the settings file.

#include <QHBoxLayout>
#include <QMessageBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QShortcut>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <exception>
#include <memory>
#include <vector>

#include "app/CommandLine.h"
#include "app/Controls.h"
#include "app/FindPanel.h"
#include "app/History.h"
#include "app/OnScreenMessage.h"
#include "app/PlayerCommands.h"
#include "app/ProblemLabel.h"
#include "app/ResumeOffer.h"
#include "app/SeekBar.h"
#include "app/SeekPreview.h"
#include "app/Shortcuts.h"
#include "app/StatusPresenter.h"
#include "player/TvrPlayer.h"
#include "view/ScreenView.h"

namespace tvr {

class TfmTevrinPlayer;
class TExportDialog;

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
  // The same, with the command line already read (the programs' way).
  TfmTevrinPlayer(TRevision revision, QString iniFileName, TPlayerOptions options, QWidget* parent = nullptr);
  ~TfmTevrinPlayer() override;

  TTvrPlayer& Player() { return *FPlayer; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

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
  // Opens fileName and starts it as the command line asks: from startMs,
  // playing or paused.
  void OpenAt(const QString& fileName, int64_t startMs, bool play);
  // A key or menu item: a command of playback (TPlayerCommands) or one of
  // the window's own (dialogs, views, Find).
  void Act(TAction action);
  void ToggleFullscreen();
  void SavePicture();
  void ShowExport();
  void ShowShortcuts();
  // In the status bar (the presenter's).
  void ShowProblem(const QString& message);
  // The whole of the status bar's problem, in a box that does not hold the
  // window up (closing the window closes it).
  void ShowProblemBox();
  void BuildMenu();
  void BuildRecentMenu();
  // Remembers the open recording and where it was left, for the recent
  // files and the resume offer.
  void RememberOpenFile();
  // The mute button and the slider, from the remembered volume.
  void ShowVolume();
  // The window sized so the view shows the picture at factor of its size,
  // within the screen; above 1 it enlarges small recordings.
  void SetWindowScale(double factor);
  void SetEnlarge(bool on);
  // Whether the window may close now: an export that runs is thrown away
  // only when the user says so.
  bool MayClose();
  // Where the open dialog starts: the open recording's folder, else the
  // last one used.
  QString OpenDialogFolder() const;

  void SetBorderSizeable(bool sizeable);
  void SetChromeShown(bool shown);
  // The toolbar, the seek row and the status bar, the border left alone.
  void SetBarsShown(bool shown);
  // In full screen, once the mouse has rested: the bars go.
  void HideIdleBars();
  // Runs a handler the user asked for (opening a file); an error it raises
  // is shown in an error box and the window carries on. The player's own
  // problems go to the status bar instead.
  template <class Handler>
  void Guarded(Handler&& handler) {
    try {
      handler();
    } catch (const std::exception& e) {
      ShowError(QString::fromUtf8(e.what()));
    }
  }
  void ShowError(const QString& message);
  // The constructor's parts, in order.
  void BuildToolBar();
  void BuildView();
  void BuildSeekRow();
  void BuildStatusBar();
  void BuildShortcuts();
  void ConnectControls();
  void ConnectParts();

  TRevision FRevision;
  QString FIniFileName;
  TPlayerOptions FOptions;
  QString FCaption;  // the window's own name, after the file's

  // Parents before children: members are destroyed in reverse order.
  QWidget plToolBar;
  TXPButton btOpen;
  TXPButton btPlay;
  TXPButton btPause;
  TXPButton btStop;
  TXPCheckBox cbVisible;
  TXPButton btMenu;
  TClickLabel lbURL;
  QWidget plSeekRow;  // under the toolbar, across the window; shown and hidden with it
  TSeekBar sbSeek;
  TSeekPreview FPreview;  // a window of its own over the seek bar while it is hovered
  QLabel lbTime;
  QToolButton btMute;
  TJumpSlider sbVolume;
  TfrScreen frScreen;
  QLabel lbHint;  // on the empty view: how to open a recording
  QStatusBar StatusBar;
  QLabel lbStatus;          // the file, picture size, state, position, speed
  TProblemLabel lbProblem;  // the last thing that went wrong, with its file and place
  TOnScreenMessage lbMessage;
  TResumeOffer btResume;  // offers to continue a recording where it was left
  QTimer tmClock;
  QTimer tmIdle;  // in full screen: the mouse has rested, the bars go
  QMenu FMenu;
  QMenu* FRecentMenu = nullptr;     // owned by FMenu
  QAction* FEnlargeItem = nullptr;  // owned by FMenu
  TPlayerHistory FHistory;
  std::unique_ptr<TExportDialog> FExport;    // File > Export…, kept while it runs
  std::unique_ptr<QMessageBox> FProblemBox;  // the problem read whole, while it is open
  std::vector<std::unique_ptr<QShortcut>> FShortcuts;
  QVBoxLayout FLayout;
  QHBoxLayout FToolBarLayout;
  QHBoxLayout FSeekRowLayout;
  QMargins FFrameMargins;      // the border's widths when it was last taken off
  QString FOpenDirectory;      // where the open dialog was last left
  bool FWasMaximized = false;  // before full screen
  QString FPictureFolder;      // where s saves pictures

  // The controller, after the view it draws into and destroyed before it;
  // then the parts, which hold the controller and the widgets above and go
  // first.
  std::unique_ptr<TTvrPlayer> FPlayer;
  TPlayerCommands FCommands;
  TStatusPresenter FStatus;
  TFindPanel FFind;
};

}  // namespace tvr
