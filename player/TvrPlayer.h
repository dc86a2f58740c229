#pragma once
// The playback controller: opens one recording at a time and walks its
// records in time on the window thread, handing frames to the screen side and
// voice blocks to the voice player.

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/Pacer.h"
#include "core/RecordWalker.h"
#include "core/SeekEngine.h"
#include "core/Timeline.h"
#include "player/RecordRoute.h"
#include "player/VoiceFeed.h"

namespace tvr {
class TScreenTarget;
class TVoicePlayer;

// R4 decodes frames on the worker thread; R3 on the window thread.
enum class TRevision { R3, R4 };

// What the controller is doing, as a user would say it.
enum class TPlayState {
  Closed,    // nothing open
  Stopped,   // open, at the start or stopped there
  Playing,   // a playback runs (and no Pause or Stop waits to take effect)
  Paused,    // a Play goes on from where it is
  AtTheEnd,  // the last playback ran to the end of the recording
};

// Damage a whole pass over the recording has passed over: frames that failed,
// were cut short or had no key frame to build on, and records of kinds
// nothing knows.
struct TDamageFound {
  bool Complete = false;  // the pass has reached the end
  size_t Frames = 0;
  size_t OddRecords = 0;
  int64_t FirstOffset = -1;  // of the first of either
  // Stretches of the file the walk resynchronised past (core/Resync.h),
  // known as soon as the recording is open: where each begins on the
  // timeline, its estimated time, when records (voice first) resumed and
  // when pictures did (-1: no key frame before the next span or the end).
  struct TSpan {
    int64_t StartMs = 0;
    int64_t LostMs = 0;
    int64_t ResumedMs = 0;
    int64_t PicturesMs = -1;
  };
  std::vector<TSpan> Spans;
  // The recording begins with a delta frame, which has no picture to build
  // on; pictures begin at the first key frame (-1: there is none).
  bool StartsWithDelta = false;
  int64_t PicturesFromMs = -1;
};

// A failure of the walk or of decoding as facts, for a window to say in its
// own words (PlaybackError's message is the decoder's, with the file and the
// record's place, for logs).
struct TPlaybackFailure {
  int64_t AtMs = -1;  // the failed record's start on the timeline; -1: not known
  int32_t Kind = -1;  // its kind (rkKeyFrame, rkDeltaFrame, rkVoice...); -1: not known
  bool OutOfMemory = false;
};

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

  // Jumps to ms on the timeline (held within the recording): the picture at
  // that moment, exactly what playing from the start shows, is on screen at
  // once, in both revisions. A running playback goes on from there (after
  // what is left of the wait the moment falls in, the voice from the block
  // being heard); a paused one stays paused. Does nothing when nothing is
  // open. Throws std::runtime_error when the file shrank under a payload.
  void Seek(int64_t ms);
  // Shows the next (direction > 0) or the previous picture, and pauses.
  void StepFrame(int direction);
  // Where playback stands, in milliseconds of the timeline.
  int64_t Position() const;
  // The whole recording's length (the sum of its waits); 0 when closed.
  int64_t Duration() const;
  TPlayState State() const;
  // The recording's path as it was opened; empty when nothing is open.
  QString FileName() const { return FFileName; }

  // Playback speed, 0.25 to 4 (values outside are held to that range):
  // every wait is divided by it, and the voice is played that much faster
  // with its pitch kept. Takes effect from the next wait and voice record.
  void SetSpeed(double speed);
  double Speed() const { return FSpeed; }
  // Every wait longer than longestMs is cut to longestMs; 0 leaves waits
  // whole. Idle stretches are the common case in screen recordings.
  void SetSkipPauses(int64_t longestMs) { FSkipPausesMs = longestMs > 0 ? longestMs : 0; }
  int64_t SkipPauses() const { return FSkipPausesMs; }

  bool Opened() const { return FOpened; }
  // Whether the sound server could be heard at the last word of it.
  bool SoundHeard() const { return FSoundHeard; }
  bool Playing() const { return FPlaying; }
  TRevision Revision() const { return FRevision; }
  TVoicePlayer& Voice() { return *FVoice; }
  // What the seek engine's checkpoint builder, and the jumps before it got
  // there, have found damaged so far.
  TDamageFound Damage() const;
  // The open recording's timeline, as far as the walk has indexed it; null
  // when nothing is open.
  const TTimeline* Timeline() const { return FTimeline.get(); }
  // What the record route has done (voice closed, pictures copied), for
  // tests that hold one action to doing each thing once.
  const TRouteCounts& RouteCounts() const { return FRoute->Counts(); }

 signals:
  // A playback has ended (end of file, pause, stop, close or a cut-short
  // record).
  void PlaybackEnded();
  // The walk has ended on an error (R3: a frame that failed to decode; a
  // record that could not be read), or R4's worker failed a frame (once a
  // playback). The message names the file, the record and its offset in the
  // decoder's words; failure gives the same as facts.
  void PlaybackError(const QString& message, const tvr::TPlaybackFailure& failure);
  // A record has been read and is about to be handed on (for progress
  // displays, tests and timing measurements).
  void RecordStarted(qint64 offset, int kind, int delay);
  // The walk ended early on a record that could not be read, or found no
  // record at all; the text names the file and the byte offset.
  void PlaybackProblem(const QString& message);
  // State() changed, or a jump moved the position.
  void StateChanged();
  // The sound server cannot be heard (message says so, for the user: the
  // voice is silent while pictures play on), or can again (an empty
  // message; a running playback's voice has come back at the moment on
  // screen). Told when it changes; the server is looked for every half
  // second in the background meanwhile.
  void SoundProblem(const QString& message);

 private:
  // A jump's picture larger than this is handed over by the seek engine, and
  // the engine keeps none of it (the next jump starts from a checkpoint or
  // key frame): a screen of 8192 x 4096 is not held twice for quicker steps.
  static constexpr size_t kSeekKeepPicture = size_t(64) << 20;

  void Step();
  void HandleRecord(TRecord& record);
  void EndPlayback(TPlaybackEnd how);
  // Ends the walk on an error from reading or handling a record, and says
  // which file, record and offset it came from.
  void FailPlayback(const std::exception& error, size_t record);
  QString FailureText(const std::exception& error, size_t record) const;
  QString FailureText(const QString& why, size_t record) const;
  TPlaybackFailure FailureOf(size_t record, bool outOfMemory) const;
  // The worker (R4) could not decode the record-th record of the recording
  // opened opening-th: said as R3 says it, once a playback.
  void WorkerFailed(const QString& why, size_t record, uint64_t opening);
  // The seek engine's picture as a jump shows it: lent as the engine holds
  // it, or, past what the engine keeps, handed over into handed and lent from
  // there. Keeps the seek's route in FLendRoute.
  TStillView Lend(TStillView view, std::vector<uint8_t>& handed);
  // Shows still (lent: the route copies it once, into its decoder) and makes
  // next the record the walk reads next; a playback that ran goes on from
  // there, waiting waitMs of the timeline first.
  void JumpTo(const TStillView& still, int64_t ms, size_t next);
  // What a walk that ended on status at offset tells the user; empty when it
  // ran to a sound end.
  QString WalkProblemText(ReadStatus status, int64_t offset) const;
  // Ends a walk that reached the end of what could be read, and says what
  // stopped it when that was damage.
  void FinishWalk();
  // Play's first step: at once, or after what is left of a jump's wait;
  // voiceGoesOn: the voice feed goes on after what it handed over already.
  void StartWalk(bool voiceGoesOn);
  void SoundChanged(bool heard);
  // No jump waits to be played on from; the position is the start.
  void ForgetJump();
  // After a Stop: the recording's first picture on screen.
  void ShowFirstPicture();
  // How long a wait of the timeline lasts at the speed and with pauses cut.
  int64_t PlayedWait(int64_t timelineMs) const;
  // The position runs from ms at now, and stops at end.
  void SetPosition(int64_t ms, int64_t end);

  TRevision FRevision;
  bool FOpened = false;
  bool FStopRequested = true;
  std::unique_ptr<TFileStream> FStream;
  std::unique_ptr<TTimeline> FTimeline;    // exists while FStream does
  std::unique_ptr<TRecordWalker> FWalker;  // over FStream and FTimeline
  std::unique_ptr<TVoicePlayer> FVoice;
  std::unique_ptr<TRecordRoute> FRoute;    // the worker (R4) or the window thread (R3)
  std::unique_ptr<TVoiceFeed> FVoiceFeed;  // long voice records, a slice at a time; reads FStream
  bool FPlaying = false;
  bool FResume = false;     // the next Play continues the same recording after a Pause
  bool FWaiting = false;    // the step timer runs a record's wait
  bool FTimedWait = false;  // that wait is a real one (R3 takes its reference time after it)
  uint64_t FWalk = 0;       // counts playbacks started, to spot a walk replaced under us
  // Counts recordings opened and closed; the worker reads it when a frame
  // fails, to have the failure told only of the recording it came from.
  std::atomic<uint64_t> FOpening{0};
  bool FFailureTold = false;  // a worker's failure was told in this playback
  TPacer FPacer;
  TWaitEnd FWaitEnd;  // when the wait in hand ends
  QTimer FStepTimer;
  TRecord FRecord;

  // Window thread only, as everything here; the seek engine's checkpoint
  // builder runs beside it on a file handle of its own.
  std::unique_ptr<TSeekEngine> FSeek;  // while a recording is open; null when it cannot index
  TSeekRoute FLendRoute;               // how the last jump's seek got to its picture
  QString FFileName;
  bool FFinished = false;   // the last playback ran to the end
  int64_t FJumpWaitMs = 0;  // of the timeline, before the next record after a jump
  bool FSoundHeard = true;  // the sound server's last word
  // Damage the jumps in this recording passed over, before the checkpoint
  // builder's pass may have got there: the most frames one jump met, and the
  // first of all in the file.
  size_t FJumpDamaged = 0;
  int64_t FJumpFirstDamage = -1;
  int64_t FPositionMs = 0;     // where the position was at FPositionTick
  int64_t FPositionEndMs = 0;  // where it stops until the next record starts
  uint32_t FPositionTick = 0;
  double FSpeed = 1.0;
  int64_t FSkipPausesMs = 0;
};

}  // namespace tvr
