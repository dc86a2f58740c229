#include "core/Timeline.h"

#include <algorithm>
#include <array>

namespace tvr {

namespace {
// Headers are read through a window of this size, so a run of small records
// costs one read, not one per record; a large payload is seeked past.
constexpr int64_t kReadAhead = 64 * 1024;
}  // namespace

std::string TWalkProblem::Text() const {
  switch (Kind) {
    case TKind::TruncatedHeader:
      return "truncated record header (" + std::to_string(BytesLeft) + " of 12 bytes)";
    case TKind::NegativeSize:
      return "negative record size " + std::to_string(Header.Size);
    case TKind::SizePastEnd:
      return "record size " + std::to_string(Header.Size) + " runs past the end of the file (" +
             std::to_string(BytesLeft - int64_t(kRecordHeaderSize)) + " bytes left)";
    case TKind::TruncatedPayload:
      return "truncated record payload";
  }
  return "unknown problem";
}

size_t TTimeline::Extend(TFileStream& stream, size_t maxRecords) {
  FProblem.reset();
  FReachedEnd = false;
  const int64_t fileSize = stream.Size();
  std::vector<uint8_t> window;
  int64_t windowAt = 0;
  size_t added = 0;
  while (added < maxRecords) {
    const int64_t at = FEndOffset;
    const int64_t left = fileSize - at;
    if (left <= 0) {
      FReachedEnd = true;
      break;
    }
    if (left < int64_t(kRecordHeaderSize)) {
      FProblem = TWalkProblem{TWalkProblem::TKind::TruncatedHeader, at, {}, left};
      break;
    }
    if (at < windowAt || at + int64_t(kRecordHeaderSize) > windowAt + int64_t(window.size())) {
      window.resize(static_cast<size_t>(std::min(kReadAhead, left)));
      stream.SetPosition(at);
      window.resize(static_cast<size_t>(stream.Read(window.data(), int64_t(window.size()))));
      windowAt = at;
      if (window.size() < kRecordHeaderSize) {  // the file shrank under us
        FProblem = TWalkProblem{TWalkProblem::TKind::TruncatedHeader, at, {}, int64_t(window.size())};
        break;
      }
    }
    uint8_t head[kRecordHeaderSize];
    std::copy_n(window.data() + (at - windowAt), kRecordHeaderSize, head);
    const TRecordHeader header = ParseRecordHeader(head);
    if (header.Size < 0) {
      FProblem = TWalkProblem{TWalkProblem::TKind::NegativeSize, at, header, left};
      break;
    }
    if (header.Size > left - int64_t(kRecordHeaderSize)) {
      FProblem = TWalkProblem{TWalkProblem::TKind::SizePastEnd, at, header, left};
      break;
    }
    Add(at, header);
    ++added;
  }
  return added;
}

void TTimeline::Add(int64_t offset, const TRecordHeader& header) {
  const size_t index = FCount;
  if (index % kChunkRecords == 0) {
    TChunk& chunk = FChunks.emplace_back();
    chunk.Kinds.reserve(kChunkRecords);
    chunk.Sizes.reserve(kChunkRecords);
    chunk.Delays.reserve(kChunkRecords);
  }
  if (index % kAnchorEvery == 0) FAnchors.push_back(TAnchor{offset, FEndMs});
  TChunk& chunk = FChunks.back();
  const bool oddKind = header.Kind <= kOddKind || header.Kind > INT8_MAX;
  chunk.Kinds.push_back(oddKind ? kOddKind : static_cast<int8_t>(header.Kind));
  if (oddKind) FOddKinds.emplace_back(index, header.Kind);
  chunk.Sizes.push_back(header.Size);
  chunk.Delays.push_back(header.Delay);
  ++FCount;
  if (header.Kind == rkKeyFrame) FKeyFrames.push_back(index);
  if (header.Kind == rkVoice) {
    const int64_t samples =
        FVoiceShape.BlockBytes > 0 ? int64_t(header.Size / FVoiceShape.BlockBytes) * FVoiceShape.BlockSamples : 0;
    FVoice.push_back(TVoiceSpan{index, FVoiceSamples, samples});
    FVoiceSamples += samples;
  }
  if (header.Delay < 0) {
    if (FNegativeDelays++ == 0) FFirstNegativeDelay = index;
  } else {
    FEndMs += header.Delay;
  }
  FEndOffset = offset + int64_t(kRecordHeaderSize) + header.Size;
}

TRecordHeader TTimeline::HeaderOf(size_t index) const {
  const TChunk& chunk = FChunks[index / kChunkRecords];
  const size_t at = index % kChunkRecords;
  TRecordHeader header;
  header.Kind = chunk.Kinds[at];
  if (header.Kind == kOddKind) {
    const auto odd = std::lower_bound(FOddKinds.begin(), FOddKinds.end(), std::make_pair(index, INT32_MIN));
    header.Kind = odd->second;
  }
  header.Size = chunk.Sizes[at];
  header.Delay = chunk.Delays[at];
  return header;
}

TTimelineRecord TTimeline::operator[](size_t index) const {
  const TAnchor& anchor = FAnchors[index / kAnchorEvery];
  TTimelineRecord record{anchor.Offset, anchor.StartMs, {}};
  for (size_t i = index - index % kAnchorEvery; i < index; ++i) {
    const TChunk& chunk = FChunks[i / kChunkRecords];
    const size_t at = i % kChunkRecords;
    record.Offset += int64_t(kRecordHeaderSize) + chunk.Sizes[at];
    record.StartMs += std::max<int32_t>(0, chunk.Delays[at]);
  }
  record.Header = HeaderOf(index);
  return record;
}

size_t TTimeline::RecordAt(int64_t ms) const {
  // Records with a zero wait share a start; the last of them is wanted.
  const auto group =
      std::upper_bound(FAnchors.begin(), FAnchors.end(), ms, [](int64_t t, const TAnchor& a) { return t < a.StartMs; });
  if (group == FAnchors.begin()) return npos;
  size_t index = static_cast<size_t>(group - FAnchors.begin() - 1) * kAnchorEvery;
  int64_t start = (group - 1)->StartMs;
  // The group's first record starts by ms; so may some after it.
  for (size_t next = index + 1; next < FCount && next % kAnchorEvery != 0; ++next) {
    const TChunk& chunk = FChunks[index / kChunkRecords];
    start += std::max<int32_t>(0, chunk.Delays[index % kChunkRecords]);
    if (start > ms) break;
    index = next;
  }
  return index;
}

}  // namespace tvr
