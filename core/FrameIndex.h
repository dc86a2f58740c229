#pragma once
// The frame records of a timeline, for seeking: each with its start and the
// cost of decoding up to it, counted as the payload bytes to inflate (the
// key frame's whole image, or a delta's script) and a fixed charge per
// frame. The checkpoint builder spaces checkpoints by this cost.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Timeline.h"

namespace tvr {

struct TFrameEntry {
  size_t Record = 0;  // index in the timeline
  int64_t Offset = 0;
  int64_t StartMs = 0;
  int32_t Kind = 0;
  int32_t Size = 0;
  int64_t Cost = 0;        // of decoding this frame
  int64_t CostBefore = 0;  // of decoding the frames before this one
};

class TFrameIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  // Even a delta of a few bytes costs a read, a zlib stream's set-up and a
  // check of the image: about what inflating 2 KiB of payload does. Without
  // it a run of tiny deltas would look free, and checkpoints would stand
  // hundreds of frames apart.
  static constexpr int64_t kFrameCost = 2048;

  // Takes in the frame records the timeline gained since the last call.
  void Extend(const TTimeline& timeline);

  size_t Count() const { return FFrames.size(); }
  const TFrameEntry& operator[](size_t frame) const { return FFrames[frame]; }
  // Of decoding every frame.
  int64_t TotalCost() const { return FFrames.empty() ? 0 : FFrames.back().CostBefore + FFrames.back().Cost; }

  // The last frame whose start is at or before ms; npos when none is.
  size_t FrameAt(int64_t ms) const;
  // The last key frame at or before frame; npos when none is.
  size_t KeyFrameAtOrBefore(size_t frame) const;

 private:
  std::vector<TFrameEntry> FFrames;
  std::vector<size_t> FKeyFrames;  // frame numbers, in order
  size_t FRecordsSeen = 0;
};

}  // namespace tvr
