#pragma once
// Checkpoints: pictures decoded along the timeline, packed in memory, kept
// within a budget. How far apart they stand is decided by the cost of
// reaching one from the one before it (FrameIndex.h's cost of the frames
// from the last checkpoint or good key frame), not by a count: where the screen
// changes a lot they stand close in frames, where little changes far apart.
// When the budget runs out the spacing doubles and every checkpoint that
// stands closer than it to the anchor before is let go.
//
// Not locked: the seek engine's lock owns a store.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace tvr {

struct TCheckpoint {
  size_t Frame = 0;  // the state after applying frames 0..Frame
  bool AwaitKeyFrame = false;
  bool CutShort = false;        // the picture ends early (a key frame cut short)
  std::vector<uint8_t> Packed;  // the picture, CheckpointCodec.h
  size_t PictureSize = 0;
  int64_t CostThrough = 0;  // of decoding frames 0..Frame
  // Cost of the frames before the last good key frame at or before Frame (a
  // seek may start there instead); -1 when there is none.
  int64_t KeyBase = -1;
};

class TCheckpointStore {
 public:
  static constexpr int64_t kDefaultBudget = int64_t(128) << 20;

  // Closer than this (some 16 small deltas), unpacking a checkpoint costs
  // about what decoding the frames between would.
  static constexpr int64_t kMinSpacing = int64_t(32) << 10;

  explicit TCheckpointStore(int64_t budgetBytes = kDefaultBudget, int64_t minSpacing = kMinSpacing);

  int64_t Budget() const { return FBudget; }
  // The cost wanted between neighbouring anchors.
  int64_t Spacing() const { return FSpacing; }
  // Raises the spacing so that about totalCost of frames fits the budget at
  // the packed size seen so far; it never falls.
  void PlanFor(int64_t totalCost);

  // Whether a checkpoint after frames 0..frame (of costThrough bytes, with
  // keyBase as in TCheckpoint) stands far enough from the anchor before it.
  bool Wants(int64_t costThrough, int64_t keyBase) const;
  // Keeps the checkpoint, then thins the store back under the budget.
  void Add(std::shared_ptr<const TCheckpoint> checkpoint);

  // The last checkpoint at or before frame; null when none is.
  std::shared_ptr<const TCheckpoint> AtOrBefore(size_t frame) const;
  size_t Count() const { return FCheckpoints.size(); }
  int64_t Bytes() const { return FBytes; }
  // The greatest Bytes() has been: a store over its budget never shows.
  int64_t PeakBytes() const { return FPeakBytes; }

  // Memory one checkpoint takes, beyond its packed bytes.
  static constexpr int64_t kOverhead = 128;

 private:
  void Thin();
  static int64_t Held(const TCheckpoint& c) { return static_cast<int64_t>(c.Packed.size()) + kOverhead; }

  int64_t FBudget;
  int64_t FSpacing;
  std::map<size_t, std::shared_ptr<const TCheckpoint>> FCheckpoints;
  int64_t FBytes = 0;
  int64_t FPeakBytes = 0;
  int64_t FPackedSeen = 0;  // packed bytes of every checkpoint ever added
  int64_t FAdded = 0;
};

}  // namespace tvr
