#pragma once
// Any moment of a recording in a blink: the picture on screen at a moment,
// byte for byte what playing from the start shows (damage and all, by the
// frame rules of FrameSequence.h), reached from the nearest of: the picture
// the last seek left, a checkpoint, a key frame, or the start.
//
// Opening the engine indexes the file and starts a builder thread, with a
// file handle of its own, that decodes the recording once from the start and
// keeps checkpoints along it (CheckpointStore.h). Seeks never wait for it:
// where its checkpoints do not reach yet a seek starts at the last key frame,
// which is no slower than playing to the moment.
//
// Threads: one caller thread uses the engine (every public function but
// Progress, which any thread may call); the builder runs beside it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/CheckpointStore.h"
#include "core/FileStream.h"
#include "core/FrameIndex.h"
#include "core/FrameSequence.h"
#include "core/Timeline.h"

namespace tvr {

struct TSeekOptions {
  int64_t BudgetBytes = TCheckpointStore::kDefaultBudget;
  // The least cost between checkpoints; small recordings in tests need less.
  int64_t MinSpacing = TCheckpointStore::kMinSpacing;
  // Off: no builder, seeks go from key frames and the last seek's picture
  // (a single still, or a test of that way).
  bool BuildCheckpoints = true;
  // A recording of more records than this is refused (ESeekTooLarge): its
  // index alone would cost more than the work it serves (about 60 bytes a
  // frame). The index is never made past it.
  size_t MaxRecords = static_cast<size_t>(-1);
  // A seek's picture larger than this is handed over rather than copied,
  // and the next seek starts again from a checkpoint or key frame: the
  // engine then keeps no copy of a huge picture between seeks.
  size_t KeepPictureBytes = static_cast<size_t>(-1);
};

class ESeekTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The picture at a moment.
struct TStill {
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t Frame = npos;       // the last frame record started by then; npos: none yet
  size_t Record = npos;      // that frame's index in the timeline
  int64_t StartMs = 0;       // that frame's start
  std::vector<uint8_t> Bmp;  // BMP bytes of the picture on screen; empty when there is none
  bool CutShort = false;     // Bmp ends early (a key frame cut short): missing rows show black
};

// The picture at a moment, lent by the engine: Bmp is the engine's own
// picture, good until the next call on the engine. Fields as TStill's.
struct TStillView {
  size_t Frame = TStill::npos;
  size_t Record = TStill::npos;
  int64_t StartMs = 0;
  std::span<const uint8_t> Bmp;
  bool CutShort = false;
};

// How a seek got to its frame.
struct TSeekRoute {
  enum class TFrom { Start, KeyFrame, Checkpoint, LastSeek };
  TFrom From = TFrom::Start;
  size_t FramesApplied = 0;
  int64_t BytesApplied = 0;  // payload bytes inflated
  // Frames it passed over as damaged (as TCheckpointProgress counts them),
  // and where the first of them starts in the file.
  size_t Damaged = 0;
  int64_t FirstDamageOffset = -1;
};

struct TCheckpointProgress {
  size_t FramesPassed = 0;  // frames the builder has decoded
  size_t Frames = 0;        // frames indexed
  int64_t ReachMs = 0;      // start of the last frame passed
  size_t Count = 0;
  int64_t Bytes = 0;      // held by the checkpoints
  int64_t PeakBytes = 0;  // the most they have held
  int64_t Budget = 0;
  int64_t Spacing = 0;
  std::string Error;  // why the builder stopped early, if it did
  // Frames passed over as damaged (failing, cut short, or deltas with no key
  // frame to apply to), and where the first of them starts in the file.
  size_t Damaged = 0;
  int64_t FirstDamageOffset = -1;
};

class TSeekEngine {
 public:
  // Throws EFileOpenError when the file cannot be opened, ESeekTooLarge past
  // options.MaxRecords.
  explicit TSeekEngine(const std::string& fileName, TSeekOptions options = {});
  ~TSeekEngine();
  TSeekEngine(const TSeekEngine&) = delete;
  TSeekEngine& operator=(const TSeekEngine&) = delete;

  // A file still being written: indexes the records added since, from where
  // the index stopped, and lets the builder go on. Returns how many.
  size_t Extend();

  // The picture at ms on the timeline: every frame record that started at
  // or before ms applied. Throws std::runtime_error when the file shrank
  // under a payload.
  TStill PictureAt(int64_t ms);
  TStill PictureOfFrame(size_t frame);
  // The same picture lent rather than copied or handed over: a pass over
  // moments in time order (a contact sheet) reads each where it is, and
  // each seek still goes on from the last.
  TStillView ViewAt(int64_t ms);
  TStillView ViewOfFrame(size_t frame);

  const TTimeline& Timeline() const { return FTimeline; }
  size_t FrameCount() const { return FFrames.Count(); }
  TFrameEntry Frame(size_t frame) const { return FFrames[frame]; }
  const TSeekRoute& LastRoute() const { return FRoute; }
  // What the last call rewrote in the picture when it went on from the
  // picture before by one frame that showed, so a walk frame by frame can
  // redraw just that; Whole after any other way to the picture.
  const TFrameChange& LastChange() const;

  TCheckpointProgress Progress() const;
  // Blocks until the builder has passed every indexed frame or stopped.
  void WaitForCheckpoints();

 private:
  void Reach(size_t frame);
  // again: the frame was applied before in this seek.
  void ApplyFrame(size_t frame, bool again = false);
  void ReadPayload(TFileStream& stream, const TFrameEntry& entry, std::vector<uint8_t>& payload);
  void Build();
  void BuildFrom(TFileStream& stream);

  const std::string FFileName;

  // Caller thread only.
  TFileStream FStream;
  TTimeline FTimeline;
  TFrameSequence FSequence;
  size_t FKeepPictureBytes;
  size_t FApplied = 0;  // FSequence holds the state after frames 0..FApplied-1
  std::vector<uint8_t> FPayload;
  TSeekRoute FRoute;

  // FLock owns these: the caller writes FFrames (and reads it without the
  // lock, being its only writer); the builder reads it under the lock.
  mutable std::mutex FLock;
  std::condition_variable FWork;    // frames added, or stop
  std::condition_variable FPassed;  // the builder passed a frame or stopped
  TFrameIndex FFrames;
  TCheckpointStore FStore;
  size_t FBuilt = 0;
  int64_t FBuiltMs = 0;
  size_t FDamaged = 0;
  int64_t FFirstDamageOffset = -1;
  bool FStop = false;
  bool FBuilderDone = false;
  std::string FBuildError;

  std::thread FBuilder;  // last: starts once everything above is made
};

}  // namespace tvr
