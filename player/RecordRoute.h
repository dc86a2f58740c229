#pragma once
// Where a revision sends its frame records and when its voice device runs:
// the one place the two revisions differ in handling records, chosen when
// the controller is built. R4 hands frames to the decoding worker and opens
// the voice device for each playback; R3 decodes on the window thread and
// keeps the voice device open from Open to Close.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "player/ScreenPlayer.h"

#include "core/TvrFormat.h"

namespace tvr {

class TScreenTarget;
class TVoicePlayer;

// How a playback ended: it ran to the end of the recording (or to a
// cut-short last record), it was cut off (Pause, Stop, another Open, Close, a
// frame that failed), or a jump cut it off (the route's Jumped follows at
// once and is the one that drops the voice).
enum class TPlaybackEnd { Finished, Cut, Jump };

// What a route has done since it was made, counted where it is done so a
// test of the window can hold one key press to doing each thing once.
// Window thread only.
struct TRouteCounts {
  size_t VoiceCloses = 0;     // the voice device closed (queued voice dropped)
  size_t PicturesCopied = 0;  // a jump's picture copied into the decoder that builds on it
};

class TRecordRoute {
 public:
  virtual ~TRecordRoute() = default;

  // A recording is about to be opened (before the file is, and whether or
  // not opening it succeeds).
  virtual void Opening() = 0;
  // A playback begins; resume says it goes on with the same recording after
  // a Pause, rather than from the first record or on another recording.
  virtual void Starting(bool resume) = 0;
  // A frame record (the record-th of the timeline); the route owns its
  // payload from now on. Throws when the frame cannot be decoded where it is
  // decoded at once; where it is decoded later, its failure is told to
  // whoever the route was made with.
  virtual void Frame(const TRecordHeader& header, std::vector<uint8_t> payload, size_t record) = 0;
  // A playback has ended, however it ended.
  virtual void Ended(TPlaybackEnd how) = 0;
  // The walk jumped: bmp (BMP bytes, empty for no picture yet) is the
  // picture at the new place, lent for the call (the seek engine's own
  // bytes): it is copied once, into the decoder the next frames build on,
  // and shown at once. Voice queued before the jump is dropped here, the one
  // place a jump drops it. No playback runs.
  virtual void Jumped(std::span<const uint8_t> bmp, bool cutShort) = 0;
  // The recording is being closed.
  virtual void Closing() = 0;

  const TRouteCounts& Counts() const { return FCounts; }

 protected:
  TRouteCounts FCounts;
};

// The decoding worker's route (R4); failed hears, on the worker thread, of
// every frame that fails.
std::unique_ptr<TRecordRoute> MakeWorkerRoute(TScreenTarget& screen, TVoicePlayer& voice, TFrameFailed failed);
// Decoding on the window thread (R3).
std::unique_ptr<TRecordRoute> MakeWindowThreadRoute(TScreenTarget& screen, TVoicePlayer& voice);

}  // namespace tvr
