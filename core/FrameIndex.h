#pragma once
// The frame records of a timeline, for seeking: each with its start and the
// cost of decoding up to it, counted as the payload bytes to inflate (the
// key frame's whole image, or a delta's script) and a fixed charge per
// frame. The checkpoint builder spaces checkpoints by this cost.
//
// A recording may hold tens of millions of tiny frames, so the index is
// packed: frames in blocks of kBlockFrames, each block's first frame whole
// and the rest as small variable-length steps from the frame before (most
// frames follow the one before with no record between, a few milliseconds
// later), about 5 bytes a frame where a plain entry takes 48.

#include <cstddef>
#include <cstdint>
#include <memory>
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
  bool AfterLoss = false;  // a delta after a lost span (TRecordHeader::AfterLoss)
};

class TFrameIndex {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  // Even a delta of a few bytes costs a read, a zlib stream's set-up and a
  // check of the image: about what inflating 2 KiB of payload does. Without
  // it a run of tiny deltas would look free, and checkpoints would stand
  // hundreds of frames apart.
  static constexpr int64_t kFrameCost = 2048;
  // Frames a block: a frame is found by unpacking at most this many.
  static constexpr size_t kBlockFrames = 32;

  // Takes in the frame records the timeline gained since the last call.
  void Extend(const TTimeline& timeline);

  size_t Count() const { return FCount; }
  TFrameEntry operator[](size_t frame) const;
  // Of decoding every frame.
  int64_t TotalCost() const { return FCount == 0 ? 0 : FLast.CostBefore + FLast.Cost; }
  // Bytes the index holds, for the memory it costs.
  size_t HeldBytes() const;

  // The last frame whose start is at or before ms; npos when none is.
  size_t FrameAt(int64_t ms) const;
  // The last key frame at or before frame; npos when none is.
  size_t KeyFrameAtOrBefore(size_t frame) const;

 private:
  struct TBlock {
    TFrameEntry First;   // the block's first frame, whole
    uint32_t Chunk = 0;  // where its other frames' steps are in FChunks
    uint32_t At = 0;
  };
  // The steps are kept in chunks that never move: an index of millions of
  // frames grows without copying itself, or keeping twice its size.
  static constexpr size_t kChunkBytes = size_t(1) << 20;
  // The most one block's steps can take: four numbers of at most 10 bytes
  // for each frame after its first.
  static constexpr size_t kBlockStepsBytes = (kBlockFrames - 1) * 4 * 10;

  void Append(const TFrameEntry& entry);
  void PutVarint(uint64_t value);
  void PutSigned(int64_t value);
  const uint8_t* Steps(const TBlock& block) const { return FChunks[block.Chunk].get() + block.At; }

  std::vector<TBlock> FBlocks;
  std::vector<std::unique_ptr<uint8_t[]>> FChunks;
  size_t FChunkUsed = kChunkBytes;  // of the last chunk
  std::vector<size_t> FKeyFrames;   // frame numbers, in order
  size_t FCount = 0;
  TFrameEntry FLast;  // the last frame taken in
  size_t FRecordsSeen = 0;
};

}  // namespace tvr
