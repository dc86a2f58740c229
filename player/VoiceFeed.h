#pragma once
// Hands the recording's voice to the voice player ahead of the walk: every
// voice record that starts within kAheadMs of the voice's clock is read from
// the file and handed over with the time it is due, and the sound server
// holds it until then (silence before it keeps its place). So a stall of the
// walk (the window thread, or the decoding worker it waits for) shorter than
// kAheadMs neither starves the voice nor holds it back: what the server holds
// plays whatever our threads are doing.
//
// The voice's clock runs from the moment playback began, at the speed, and
// follows the walk's: where the voice pauses (a record starting kPauseMs or
// more after the voice before it ends) it is set to the walk's at once, and
// in speech it moves towards it by at most 40 ms a record. So pictures that
// fall behind (R4 does not catch up after a stall, and loses a little at
// every record on a busy machine) have their voice with them again, and no
// word is cut for it. A record that starts before the voice before it has
// ended follows it, due when that voice has played out.
//
// Long voice records are handed over a slice at a time as the device plays
// them, so a record of hours of voice costs a few seconds of samples in
// memory and a slice of decoding at a time; the records after it wait
// behind it here, in order, so the voice stays one stream.
//
// Window thread only. Payloads are read from the controller's file stream,
// which every reader positions before it reads; the timeline is the walk's,
// indexed ahead of the walk as far as the feed needs.

#include <QTimer>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <vector>

namespace tvr {

class TFileStream;
class TTimeline;
class TVoicePlayer;

class TVoiceFeed {
 public:
  // Payloads up to this size are handed over whole; longer ones in slices of
  // about this size (whole voice blocks each), some 10 s of GSM voice.
  static constexpr int64_t kSliceBytes = 16 * 1024;
  // Slices queued on the device ahead of the speaker, at most.
  static constexpr size_t kSlicesAhead = 2;
  // How far ahead of the voice's clock records are handed over, in time
  // heard: longer than the stalls a busy desktop gives the window thread.
  static constexpr int64_t kAheadMs = 1000;
  // Silence in the voice long enough for its clock to be set by the walk's.
  static constexpr int64_t kPauseMs = 200;

  // A payload that could not be had: the exception, and the record it was of.
  using TFailHandler = std::function<void(const std::exception& error, size_t record)>;

  TVoiceFeed(TVoicePlayer& voice, TFailHandler onFail);

  // Hands over the voice heard from ms of the timeline on, that moment due
  // now, at speed: the record heard at ms from the block holding it, the
  // samples before the moment dropped. The stream and the timeline must stay
  // until Clear.
  void Start(TFileStream& stream, TTimeline& timeline, int64_t ms, double speed);
  // Goes on after the voice already handed over, ms of the timeline due now.
  void Resume(int64_t ms, double speed);
  // A Start ran since the last Clear: Resume can go on from it.
  bool Started() const { return FStream != nullptr; }
  // The walk shows the record starting at ms now.
  void WalkAt(int64_t ms);
  // The voice is played at speed from ms of the timeline, due now.
  void SetSpeed(int64_t ms, double speed);
  // Hands nothing more over until Resume; what was handed over stays.
  void Stop();
  // Forgets everything (the voice was cut off, or another place is played).
  void Clear();

 private:
  struct TSpan {
    size_t Record = 0;
    int64_t Offset = 0;  // of the next byte to hand over
    int64_t Left = 0;
    bool Started = false;    // its first slice has been handed over
    bool FollowsOn = false;  // due when the voice before it has played out
    int64_t DueUs = 0;
  };
  void SetClock(int64_t ms, double speed);
  int64_t DueUs(int64_t ms) const;
  // Hands over what is due within kAheadMs, and the slices the device has
  // room for.
  void Pump();
  void PumpRecords();
  void PumpSlices();
  // One voice record, or what is left of it from offset.
  void Hand(const TSpan& span);
  // The next voice record is indexed, or the timeline cannot grow now.
  bool IndexNextVoice(int64_t horizonMs);

  TVoicePlayer& FVoice;
  TFailHandler FOnFail;
  TFileStream* FStream = nullptr;
  TTimeline* FTimeline = nullptr;
  bool FRunning = false;
  size_t FNextVoice = 0;            // in the timeline's voice records: the next to hand over
  int64_t FVoiceEndMs = INT64_MIN;  // where the voice handed over ends on the timeline
  // The voice's clock: ms of the timeline is due at the steady clock's us.
  int64_t FClockMs = 0;
  int64_t FClockUs = 0;
  double FSpeed = 1.0;
  // The walk's last record: its start, and when it was shown.
  int64_t FWalkMs = 0;
  int64_t FWalkUs = 0;
  std::deque<TSpan> FPending;  // a long record being sliced
  std::vector<uint8_t> FSlice;
  QTimer FPumpTimer;
};

}  // namespace tvr
