#pragma once
// The playback controller: opens one recording at a time and walks its
// records in time on the window thread, handing frames to the screen side and
// voice blocks to the voice player.

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>

#include "core/Pacer.h"
#include "core/RecordWalker.h"
#include "core/Timeline.h"
#include "player/RecordRoute.h"

namespace tvr {
class TScreenTarget;
class TVoicePlayer;

// R4 decodes frames on the worker thread; R3 on the window thread.
enum class TRevision { R3, R4 };

class TTvrPlayer : public QObject {
  Q_OBJECT
 public:
  // screen is where the pictures go; it must outlive the controller. The
  // revision picks the record route and the pacing rule, once.
  TTvrPlayer(TRevision revision, TScreenTarget& screen, QObject* parent = nullptr);
  ~TTvrPlayer() override;

  // Opens the recording read-only and locked against other players. Throws
  // EFileOpenError (what() is the text to show) and leaves the controller as
  // it was. Does not start playback.
  void Open(const QString& fileName);
  void Close();
  // Starts (or continues) playback and returns at once; the records are
  // handled by timer steps on the window thread. Does nothing when nothing
  // is open or a playback is already running.
  void Play();
  // Both take effect after the record in hand and its wait.
  void Pause();
  void Stop();

  bool Opened() const { return FOpened; }
  bool Playing() const { return FPlaying; }
  TRevision Revision() const { return FRevision; }
  TVoicePlayer& Voice() { return *FVoice; }
  // The open recording's timeline, as far as the walk has indexed it; null
  // when nothing is open.
  const TTimeline* Timeline() const { return FTimeline.get(); }

 signals:
  // A playback has ended (end of file, pause, stop, close or a cut-short
  // record).
  void PlaybackEnded();
  // The walk has ended on an error (R3: a frame that failed to decode; a
  // record that could not be read). The text is for the user and names the
  // file, the record and its offset.
  void PlaybackError(const QString& message);
  // A record has been read and is about to be handed on (for progress
  // displays, tests and timing measurements).
  void RecordStarted(qint64 offset, int kind, int delay);

 private:
  void Step();
  void HandleRecord(TRecord& record);
  void EndPlayback(TPlaybackEnd how);
  // Ends the walk on an error from reading or handling a record, and says
  // which file, record and offset it came from.
  void FailPlayback(const std::exception& error, size_t record);

  TRevision FRevision;
  bool FOpened = false;
  bool FStopRequested = true;
  std::unique_ptr<TFileStream> FStream;
  std::unique_ptr<TTimeline> FTimeline;    // exists while FStream does
  std::unique_ptr<TRecordWalker> FWalker;  // over FStream and FTimeline
  std::unique_ptr<TVoicePlayer> FVoice;
  std::unique_ptr<TRecordRoute> FRoute;  // the worker (R4) or the window thread (R3)
  bool FPlaying = false;
  bool FResume = false;     // the next Play continues the same recording after a Pause
  bool FWaiting = false;    // the step timer runs a record's wait
  bool FTimedWait = false;  // that wait is a real one (R3 takes its reference time after it)
  uint64_t FWalk = 0;       // counts playbacks started, to spot a walk replaced under us
  TPacer FPacer;
  TWaitEnd FWaitEnd;  // when the wait in hand ends
  QTimer FStepTimer;
  TRecord FRecord;
};

}  // namespace tvr
