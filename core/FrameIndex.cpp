#include "core/FrameIndex.h"

#include <algorithm>

namespace tvr {
namespace {

// Unsigned LEB128, and signed values zigzagged into it.
uint64_t GetVarint(const uint8_t*& p) {
  uint64_t value = 0;
  for (int shift = 0;; shift += 7) {
    const uint8_t byte = *p++;
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return value;
  }
}

int64_t GetSigned(const uint8_t*& p) {
  const uint64_t v = GetVarint(p);
  return static_cast<int64_t>(v >> 1) ^ -static_cast<int64_t>(v & 1);
}

// A frame that follows the one before directly: its record next, its header
// right after the payload before.
int64_t FollowingOffset(const TFrameEntry& before) {
  return before.Offset + static_cast<int64_t>(kRecordHeaderSize) + before.Size;
}

// The frame after before, from its steps at p (p moves past them).
TFrameEntry Step(const uint8_t*& p, const TFrameEntry& before) {
  const int64_t kindSize = GetSigned(p);
  TFrameEntry next;
  next.Kind = (kindSize & 1) ? rkKeyFrame : rkDeltaFrame;
  next.AfterLoss = (kindSize & 2) != 0;
  next.Size = static_cast<int32_t>((kindSize - (kindSize & 3)) / 4);
  next.Record = before.Record + 1 + static_cast<size_t>(GetVarint(p));
  next.Offset = FollowingOffset(before) + GetSigned(p);
  next.StartMs = before.StartMs + GetSigned(p);
  next.Cost = next.Size + TFrameIndex::kFrameCost;
  next.CostBefore = before.CostBefore + before.Cost;
  return next;
}

}  // namespace

void TFrameIndex::PutVarint(uint64_t value) {
  uint8_t* out = FChunks.back().get();
  while (value >= 0x80) {
    out[FChunkUsed++] = static_cast<uint8_t>(value | 0x80);
    value >>= 7;
  }
  out[FChunkUsed++] = static_cast<uint8_t>(value);
}

void TFrameIndex::PutSigned(int64_t value) {
  PutVarint((static_cast<uint64_t>(value) << 1) ^ static_cast<uint64_t>(value >> 63));
}

void TFrameIndex::Append(const TFrameEntry& entry) {
  if (FCount % kBlockFrames == 0) {
    if (kChunkBytes - FChunkUsed < kBlockStepsBytes) {
      FChunks.push_back(std::make_unique_for_overwrite<uint8_t[]>(kChunkBytes));
      FChunkUsed = 0;
    }
    FBlocks.push_back(TBlock{entry, static_cast<uint32_t>(FChunks.size() - 1), static_cast<uint32_t>(FChunkUsed)});
  } else {
    // Kind, loss and size in one number (a key frame's low bit set, a
    // delta after a lost span the next); the gaps are 0 for a frame that
    // follows the one before directly.
    PutSigned(int64_t(entry.Size) * 4 + (entry.Kind == rkKeyFrame ? 1 : 0) + (entry.AfterLoss ? 2 : 0));
    PutVarint(entry.Record - FLast.Record - 1);
    PutSigned(entry.Offset - FollowingOffset(FLast));
    PutSigned(entry.StartMs - FLast.StartMs);
  }
  if (entry.Kind == rkKeyFrame) FKeyFrames.push_back(FCount);
  FLast = entry;
  ++FCount;
}

void TFrameIndex::Extend(const TTimeline& timeline) {
  for (; FRecordsSeen < timeline.Count(); ++FRecordsSeen) {
    const TTimelineRecord& r = timeline[FRecordsSeen];
    if (!IsFrameKind(r.Header.Kind)) continue;
    Append(TFrameEntry{FRecordsSeen, r.Offset, r.StartMs, r.Header.Kind, r.Header.Size, r.Header.Size + kFrameCost,
                       TotalCost(), r.Header.AfterLoss});
  }
}

TFrameEntry TFrameIndex::operator[](size_t frame) const {
  const TBlock& block = FBlocks[frame / kBlockFrames];
  TFrameEntry entry = block.First;
  const uint8_t* p = Steps(block);
  for (size_t n = frame % kBlockFrames; n > 0; --n) entry = Step(p, entry);
  return entry;
}

size_t TFrameIndex::HeldBytes() const {
  return FBlocks.capacity() * sizeof(TBlock) + FChunks.size() * kChunkBytes + FKeyFrames.capacity() * sizeof(size_t);
}

size_t TFrameIndex::FrameAt(int64_t ms) const {
  // Frames with a zero wait between them share a start; the last is wanted.
  // The block holding it is the last whose first frame starts by ms.
  const auto after = std::upper_bound(FBlocks.begin(), FBlocks.end(), ms,
                                      [](int64_t t, const TBlock& b) { return t < b.First.StartMs; });
  if (after == FBlocks.begin()) return npos;
  const size_t first = static_cast<size_t>(after - FBlocks.begin() - 1) * kBlockFrames;
  const size_t end = std::min(FCount, first + kBlockFrames);
  const uint8_t* p = Steps(after[-1]);
  TFrameEntry entry = after[-1].First;
  size_t found = first;
  for (size_t frame = first + 1; frame < end; ++frame) {
    entry = Step(p, entry);
    if (entry.StartMs > ms) break;
    found = frame;
  }
  return found;
}

size_t TFrameIndex::KeyFrameAtOrBefore(size_t frame) const {
  const auto after = std::upper_bound(FKeyFrames.begin(), FKeyFrames.end(), frame);
  if (after == FKeyFrames.begin()) return npos;
  return *(after - 1);
}

}  // namespace tvr
