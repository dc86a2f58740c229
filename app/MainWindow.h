#pragma once
// The player's one window: toolbar (open, play, pause, stop, the toolbar
// check box, the seek bar and time, the menu, the documentation link), the
// screen view and the status bar (the file, its picture size, the state and
// the position, and what went wrong). It owns the playback controller, plays
// the recording named on the command line, answers the keys of
// Shortcuts.h, and keeps its window state and toolbar choice in the settings
// file. Its jobs live in files of their own: MainWindow.cpp builds it and
// opens and closes recordings, MainWindowChrome.cpp hides and shows its
// bars and border, MainWindowActions.cpp does what the keys and menu ask,
// MainWindowMenu.cpp builds the menu, MainWindowState.cpp shows the state.

#include <QHBoxLayout>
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
#include "app/FindBar.h"
#include "app/FindIndexer.h"
#include "app/HitOutline.h"
#include "app/HitPictures.h"
#include "app/History.h"
#include "app/OnScreenMessage.h"
#include "app/ProblemLabel.h"
#include "app/ResumeOffer.h"
#include "app/SeekBar.h"
#include "app/SeekPreview.h"
#include "app/Shortcuts.h"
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
  void Act(TAction action);
  void SeekBy(int64_t ms);
  void SeekTo(int64_t ms);
  void ScrubTo(qint64 ms);  // latest wins: the seek runs once the event loop is free
  void SetSpeed(double speed);
  void ToggleFullscreen();
  void SavePicture();
  void ShowExport();
  void ShowShortcuts();
  // Find (MainWindowFind.cpp): the find bar, its hits and the jumps to them.
  void BuildFind();
  void OpenFind();
  // The open recording's text made ready for Find, in the background.
  void StartFindIndex();
  void RunFind();
  // To the next (+1) or previous (-1) hit, from the one gone to last or
  // from the position.
  void FindStep(int direction);
  void JumpToHit(int index);
  // The outline goes once playback has moved on from the hit.
  void FollowOutline();
  void ShowFindStatus();
  void ShowProblem(const QString& message);
  // Once the pass over the open recording has ended: the damage it passed
  // over, named once, quietly.
  void ShowDamage();
  // The whole of the status bar's problem, in a box.
  void ShowProblemBox();
  // What an action changed, over the picture for a moment.
  void SayDone(TAction action);
  // The seek bar, time, status bar, title and button states, from the controller.
  void ShowState();
  void BuildMenu();
  void BuildRecentMenu();
  // Remembers the open recording and where it was left, for the recent
  // files and the resume offer.
  void RememberOpenFile();
  void ApplyVolume();
  // Sets the volume (0 to 100) and unmutes, from the slider, keys or wheel.
  void SetVolume(int volume);
  void ToggleMute();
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
  // Runs a handler; an error it raises is shown in an error box and the
  // window carries on.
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
  QTimer tmPosition;        // follows the position while playing
  QTimer tmScrub;           // runs the latest scrub once the event loop is free
  QTimer tmIdle;            // in full screen: the mouse has rested, the bars go
  QTimer tmDamage;          // until the pass over a new recording ends: what damage it passed over
  TFindBar FFindBar;        // over the picture
  THitOutline FHitOutline;  // over the picture control
  QLabel lbIndexing;        // in the status bar while the screen's text is read
  TFindIndexer FFindIndex;
  THitPictures FHitPictures;
  std::vector<text::TTextLine> FHits;  // of the find bar's pattern, by time
  int FHitIndex = -1;                  // the hit gone to last
  int64_t FOutlineMs = -1;             // where the outline was shown; -1: none is
  QString FDamageText;                 // the damage line last shown, which a later look may bring up to date
  bool FFindDue = false;               // the open recording's text is to be read once the player's pass is done
  QMenu FMenu;
  QMenu* FRecentMenu = nullptr;     // owned by FMenu
  QAction* FEnlargeItem = nullptr;  // owned by FMenu
  TPlayerHistory FHistory;
  std::unique_ptr<TExportDialog> FExport;  // File > Export…, kept while it runs
  std::vector<std::unique_ptr<QShortcut>> FShortcuts;
  QVBoxLayout FLayout;
  QHBoxLayout FToolBarLayout;
  QHBoxLayout FSeekRowLayout;
  QMargins FFrameMargins;      // the border's widths when it was last taken off
  QString FOpenDirectory;      // where the open dialog was last left
  qint64 FScrubMs = -1;        // the place asked for last; -1: none waits
  bool FWasMaximized = false;  // before full screen
  bool FExactTime = false;     // the time is shown to the millisecond (after a frame step)
  QString FPictureFolder;      // where s saves pictures

  // Last, so it is destroyed before the view it draws into.
  std::unique_ptr<TTvrPlayer> FPlayer;
};

}  // namespace tvr
