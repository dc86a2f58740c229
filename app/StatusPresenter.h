#pragma once
// The one place the window shows what the controller is doing and what went
// wrong: the seek bar's place and damaged spans, the time, the title, the
// status bar, the play and pause buttons' light, the hint on the empty view,
// what an action changed (said over the picture for a moment), and problems
// (in the status bar's problem label, in our own words: never a modal box,
// which would keep the window from closing).
//
// Refresh only asks: the refresh itself runs once the events in hand are done,
// once however many asked in one turn of the event loop (a key press that
// jumps asks from the command, the controller's state and the picture). While
// playback runs it refreshes itself five times a second. Window thread.

#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <cstdint>

#include "app/Shortcuts.h"

class QLabel;

namespace tvr {

class TOnScreenMessage;
class TPlayerCommands;
class TPlayerHistory;
class TProblemLabel;
class TSeekBar;
class TTvrPlayer;
class TXPButton;
class TfrScreen;
struct TPlaybackFailure;

// The widgets the presenter writes; the window owns them, and they outlive
// the presenter.
struct TStatusWidgets {
  QWidget& Window;  // its title
  TSeekBar& Seek;
  QLabel& Time;
  QLabel& Status;
  TProblemLabel& Problem;
  TOnScreenMessage& Message;
  QLabel& Hint;
  TXPButton& Play;
  TXPButton& Pause;
  TfrScreen& Screen;
};

class TStatusPresenter : public QObject {
  Q_OBJECT
 public:
  // caption: the window's own name, shown after the file's.
  TStatusPresenter(TStatusWidgets widgets, TTvrPlayer& player, const TPlayerHistory& history,
                   const TPlayerCommands& commands, QString caption, QObject* parent = nullptr);

  // The shown state is out of date: refreshed once the events in hand are done.
  void Refresh();
  // What action changed, said over the picture (actions that show
  // themselves, such as dialogs, say nothing).
  void Say(TAction action);
  void Say(const QString& text);
  // Something went wrong, in the status bar; empty clears it.
  void ShowProblem(const QString& message);
  // The sound server gone (the message) or back (empty): a message cleared
  // only while it is the one shown.
  void ShowSound(const QString& message);
  // The controller's failure, in our own words: what failed, where on the
  // timeline, and what is shown instead.
  void ShowFailure(const TPlaybackFailure& failure);
  // A recording was opened: what damage the pass over it finds is named as
  // it is found, until the pass ends.
  void WatchDamage();

  // Refreshes run since the presenter was made (a test holds a key press to one).
  int Refreshes() const { return FRefreshes; }

 signals:
  // The shown state was refreshed (Find's outline follows the position).
  void Refreshed();
  // The player's own pass over the open recording is done (what it held
  // for it is free: Find may read the screen's text now).
  void PassDone();

 private:
  void RefreshNow();
  void LookAtDamage();
  QString TimeText() const;

  TStatusWidgets FWidgets;
  TTvrPlayer& FPlayer;
  const TPlayerHistory& FHistory;
  const TPlayerCommands& FCommands;
  const QString FCaption;
  bool FDirty = false;  // a refresh is queued
  int FRefreshes = 0;
  QSize FShownSize;     // the picture size the status bar names
  QString FSoundText;   // the sound server's absence, as last said
  QString FDamageText;  // the damage line last shown, which a later look may bring up to date
  QTimer FPosition;     // follows the position while playing
  QTimer FDamage;       // until the pass over a new recording ends
};

}  // namespace tvr
