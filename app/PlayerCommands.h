#pragma once
// What the keys, the menu, the toolbar's buttons and the seek row ask of
// playback: play, pause and stop, jumps (by, to, a picture on or back, and
// scrubbing, where the latest place wins), the speed, skipping pauses and the
// volume. No widgets: it drives the controller and the remembered volume, and
// tells the window what it did through its signals, once a command. Window
// thread.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <exception>

#include "app/Shortcuts.h"

namespace tvr {

class TTvrPlayer;
class TPlayerHistory;

class TPlayerCommands : public QObject {
  Q_OBJECT
 public:
  // player and history must outlive the commands.
  TPlayerCommands(TTvrPlayer& player, TPlayerHistory& history, QObject* parent = nullptr);

  // Does action when it is one of playback, jumps, speed, pauses or volume,
  // under one guard, and says it is Done; returns false, doing nothing, for
  // the window's own actions (dialogs, views, Find).
  bool Do(TAction action);

  void Play();
  void Pause();
  void Stop();
  // To ms on the timeline (held within the recording).
  void SeekTo(int64_t ms);
  // Latest wins: the jump runs once the event loop is free, so a drag over
  // the seek bar never queues up pictures.
  void ScrubTo(int64_t ms);
  void SetVolume(int volume);  // 0 to 100; unmutes
  void ToggleMute();
  // The device's volume from the remembered one (at start, and after a
  // change).
  void ApplyVolume();

  // The time is shown to the millisecond: after a frame step, until anything
  // else is done or playback runs.
  bool ExactTime() const;

 signals:
  // The user moved playback elsewhere (the resume offer goes).
  void Moved();
  // action (one of Do's) is done: what it changed may be said.
  void Done(tvr::TAction action);
  // The volume or mute changed.
  void VolumeChanged();
  // A command failed; the message is for the user.
  void Failed(const QString& message);

 private:
  // Runs a command; an error it raises is told through Failed.
  template <class Command>
  bool Guarded(Command&& command) {
    try {
      command();
      return true;
    } catch (const std::exception& e) {
      emit Failed(QString::fromUtf8(e.what()));
      return false;
    }
  }
  // The jumps themselves, unguarded: Do's guard or SeekTo's covers them.
  void Jump(int64_t ms);
  void JumpBy(int64_t ms);
  void SetSpeed(double speed);

  TTvrPlayer& FPlayer;
  TPlayerHistory& FHistory;
  QTimer FScrub;            // runs the latest scrub once the event loop is free
  int64_t FScrubMs = -1;    // the place asked for last; -1: none waits
  bool FExactTime = false;  // the last command was a frame step
};

}  // namespace tvr
