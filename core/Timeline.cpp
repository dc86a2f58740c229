#include "core/Timeline.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

#include "core/Resync.h"

namespace tvr {

namespace {
// Headers are read through a window of this size, so a run of small records
// costs one read, not one per record; a large payload is seeked past.
constexpr int64_t kReadAhead = 256 * 1024;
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
    case TKind::ZeroHeader:
      return "twelve zero bytes where a record header should be";
  }
  return "unknown problem";
}

namespace {
// Record headers read in order from a byte offset through a window (the
// timeline's, kept between Extends, so a walk that extends a few thousand
// records at a time reads each block of the file once), so a run of small
// records costs one read per window, not one per record; a large payload is
// seeked past. Bytes once read stay as they were: a recording only grows.
class THeaderReader {
 public:
  THeaderReader(TFileStream& stream, TTimeline::THeaderWindow& window)
      : FStream(stream), FFileSize(stream.Size()), FWindow(window) {
    if (FWindow.Stream != &stream || FWindow.At + int64_t(FWindow.Bytes.size()) > FFileSize) {
      FWindow.Bytes.clear();  // another file, or one that shrank
      FWindow.Stream = &stream;
    }
  }
  int64_t FileSize() const { return FFileSize; }
  // The header at at when the window holds it (nothing is read), or nothing.
  std::optional<TRecordHeader> Held(int64_t at) const {
    if (at < FWindow.At || at + int64_t(kRecordHeaderSize) > FWindow.At + int64_t(FWindow.Bytes.size())) {
      return std::nullopt;
    }
    return ParseRecordHeader(
        *reinterpret_cast<const uint8_t(*)[kRecordHeaderSize]>(FWindow.Bytes.data() + (at - FWindow.At)));
  }
  // The header at at, or nothing when fewer than 12 bytes are there (got
  // says how many were).
  std::optional<TRecordHeader> At(int64_t at, int64_t& got) {
    const int64_t left = FFileSize - at;
    got = std::max<int64_t>(0, std::min<int64_t>(left, int64_t(kRecordHeaderSize)));
    if (left < int64_t(kRecordHeaderSize)) return std::nullopt;
    std::vector<uint8_t>& bytes = FWindow.Bytes;
    if (at < FWindow.At || at + int64_t(kRecordHeaderSize) > FWindow.At + int64_t(bytes.size())) {
      bytes.resize(static_cast<size_t>(std::min(kReadAhead, left)));
      FStream.SetPosition(at);
      bytes.resize(static_cast<size_t>(FStream.Read(bytes.data(), int64_t(bytes.size()))));
      FWindow.At = at;
      if (bytes.size() < kRecordHeaderSize) {  // the file shrank under us
        got = int64_t(bytes.size());
        return std::nullopt;
      }
    }
    const uint8_t(&head)[kRecordHeaderSize] =
        *reinterpret_cast<const uint8_t(*)[kRecordHeaderSize]>(bytes.data() + (at - FWindow.At));
    return ParseRecordHeader(head);
  }

 private:
  TFileStream& FStream;
  int64_t FFileSize;
  TTimeline::THeaderWindow& FWindow;
};
}  // namespace

std::optional<TWalkProblem> TTimeline::Refused(const TRecordHeader& header, int64_t at, int64_t fileSize) const {
  const int64_t left = fileSize - at;
  if (header.Size < 0) return TWalkProblem{TWalkProblem::TKind::NegativeSize, at, header, left};
  if (header.Size > left - int64_t(kRecordHeaderSize)) {
    return TWalkProblem{TWalkProblem::TKind::SizePastEnd, at, header, left};
  }
  if (FResync && IsZeroHeader(header)) return TWalkProblem{TWalkProblem::TKind::ZeroHeader, at, header, left};
  return std::nullopt;
}

int64_t TTimeline::FindResume(TFileStream& stream, int64_t from, int64_t fileSize) {
  // A search that found nothing, or found a place at or after from, answers
  // again while the file keeps its size: a damaged tail is searched once,
  // not at every Extend of a walk that keeps asking.
  const TLastSearch& last = FLastSearch;
  if (last.FileSize == fileSize && last.From <= from && (last.Found < 0 || last.Found >= from)) return last.Found;
  TResyncScanner scanner(stream);
  const int64_t found = scanner.Find(from, fileSize);
  FLastSearch = TLastSearch{from, fileSize, found};
  return found;
}

void TTimeline::AddSpan(int64_t offset, int64_t resume, const TWalkProblem& cause) {
  TLostSpan span;
  span.Record = FCount;
  span.Offset = offset;
  span.ResumeOffset = resume;
  span.StartMs = FEndMs;
  span.Cause = cause;
  // The lost records' time at the byte rate of the records read so far.
  const int64_t readBytes = offset - FLostBytes;
  const int64_t readMs = FEndMs - FLostMs;
  if (readBytes > 0 && readMs > 0) {
    const long double estimate = static_cast<long double>(resume - offset) * readMs / readBytes;
    span.LostMs = static_cast<int64_t>(std::min<long double>(estimate, TResyncRule::kMaxLostMs) + 0.5L);
  }
  FLostBytes += span.Bytes();
  FLostMs += span.LostMs;
  FEndMs += span.LostMs;
  FEndOffset = resume;
  FSpans.push_back(std::move(span));
}

size_t TTimeline::Extend(TFileStream& stream, size_t maxRecords) {
  FProblem.reset();
  FReachedEnd = false;
  FSource = &stream;
  THeaderReader reader(stream, FWindow);
  const int64_t fileSize = reader.FileSize();
  size_t added = 0;
  // The follower of the record just added, already read and judged: the
  // next header, taken without reading it again.
  std::optional<TRecordHeader> known;
  int64_t knownAt = -1;
  // A header the steps below would take at once: its Size within the file,
  // and for a resynchronising walk not twelve zeros.
  const auto plain = [&](const TRecordHeader& header, int64_t at) {
    return header.Size >= 0 && header.Size <= fileSize - at - int64_t(kRecordHeaderSize) &&
           !(FResync && IsZeroHeader(header));
  };
  while (added < maxRecords) {
    // The common case in a tight loop: a plain header whose follower is
    // plain too (or not there), both already in the window. Anything else
    // takes the steps below, one record at a time.
    for (; added < maxRecords; ++added) {
      const int64_t at = FEndOffset;
      const std::optional<TRecordHeader> header = reader.Held(at);
      if (!header || !plain(*header, at)) break;
      if (FResync) {
        const int64_t next = at + int64_t(kRecordHeaderSize) + header->Size;
        if (fileSize - next >= int64_t(kRecordHeaderSize)) {
          const std::optional<TRecordHeader> follower = reader.Held(next);
          if (!follower || !plain(*follower, next)) break;
        }
      }
      Add(at, *header);
    }
    if (added >= maxRecords) break;
    const int64_t at = FEndOffset;
    const int64_t left = fileSize - at;
    if (left <= 0) {
      FReachedEnd = true;
      break;
    }
    int64_t got = 0;
    const std::optional<TRecordHeader> read = at == knownAt ? known : reader.At(at, got);
    if (!read) {
      FProblem = TWalkProblem{TWalkProblem::TKind::TruncatedHeader, at, {}, got};
      break;
    }
    const TRecordHeader header = *read;
    const std::optional<TWalkProblem> refused = at == knownAt ? std::nullopt : Refused(header, at, fileSize);
    if (refused) {
      const int64_t resume = FResync ? FindResume(stream, at + 1, fileSize) : -1;
      if (resume < 0) {
        FProblem = refused;
        break;
      }
      AddSpan(at, resume, *refused);
      continue;
    }
    if (FResync) {
      // A record whose follower cannot be taken may run into the damage
      // itself: when records begin again inside it (its header too: a byte
      // inserted before a record makes a header of one byte and eleven of
      // the next), it goes with the damage.
      const int64_t next = at + int64_t(kRecordHeaderSize) + header.Size;
      std::optional<TRecordHeader> follower;
      if (fileSize - next >= int64_t(kRecordHeaderSize)) follower = reader.At(next, got);
      std::optional<TWalkProblem> followerRefused;
      if (follower) followerRefused = Refused(*follower, next, fileSize);
      if (followerRefused) {
        const int64_t resume = FindResume(stream, at + 1, fileSize);
        if (resume >= 0 && resume < next) {
          AddSpan(at, resume, *followerRefused);
          continue;
        }
      }
      if (follower && !followerRefused) {
        known = follower;
        knownAt = next;
      }
    }
    Add(at, header);
    ++added;
  }
  return added;
}

const TLostSpan* TTimeline::SpanBefore(size_t index) const {
  const auto it =
      std::lower_bound(FSpans.begin(), FSpans.end(), index, [](const TLostSpan& s, size_t i) { return s.Record < i; });
  return it != FSpans.end() && it->Record == index ? &*it : nullptr;
}

TTimeline::TResumption TTimeline::ResumptionAfter(size_t span) const {
  TResumption resumption;
  if (span >= FSpans.size()) return resumption;
  const size_t first = FSpans[span].Record;
  const size_t end = span + 1 < FSpans.size() ? FSpans[span + 1].Record : FCount;
  const auto voice =
      std::lower_bound(FVoice.begin(), FVoice.end(), first, [](const TVoiceSpan& v, size_t i) { return v.Record < i; });
  if (voice != FVoice.end() && voice->Record < end) resumption.VoiceMs = (*this)[voice->Record].StartMs;
  const auto key = std::lower_bound(FKeyFrames.begin(), FKeyFrames.end(), first);
  if (key != FKeyFrames.end() && *key < end) {
    resumption.KeyFrame = *key;
    resumption.PicturesMs = (*this)[*key].StartMs;
  }
  return resumption;
}

bool TTimeline::AfterSpanLoss(size_t index) const {
  // The last span at or before the record, and a key frame since it.
  const auto after =
      std::upper_bound(FSpans.begin(), FSpans.end(), index, [](size_t i, const TLostSpan& s) { return i < s.Record; });
  if (after == FSpans.begin()) return false;
  const size_t resumed = (after - 1)->Record;
  const auto key = std::lower_bound(FKeyFrames.begin(), FKeyFrames.end(), resumed);
  return key == FKeyFrames.end() || *key >= index;
}

void TTimeline::KeepChunks(size_t chunks) {
  FChunksKept = std::max<size_t>(chunks, 1);
  LetGoBeyondLimit();
}

void TTimeline::Touch(size_t chunk) const {
  const auto it = std::find(FResident.begin(), FResident.end(), chunk);
  if (it != FResident.end()) FResident.erase(it);
  FResident.push_back(chunk);
}

void TTimeline::LetGoBeyondLimit() const {
  while (FResident.size() > FChunksKept) {
    TChunk& chunk = FChunks[FResident.front()];
    FResident.erase(FResident.begin());
    chunk.Detailed = false;
    std::vector<int8_t>().swap(chunk.Kinds);
    std::vector<int32_t>().swap(chunk.Sizes);
    std::vector<int32_t>().swap(chunk.Delays);
    std::vector<TAnchor>().swap(chunk.Anchors);
    std::vector<std::pair<size_t, int32_t>>().swap(chunk.OddKinds);
  }
}

const TTimeline::TChunk& TTimeline::DetailedAgain(size_t number) const {
  TChunk& chunk = FChunks[number];
  if (!chunk.Detailed) {
    // Read the chunk's headers again: they were whole when first indexed.
    const auto changed = [] { return std::runtime_error("the recording changed while it was being read"); };
    if (!FSource) throw changed();
    const size_t first = number * kChunkRecords;
    const size_t count = std::min(FCount - first, kChunkRecords);
    TChunk fresh;
    fresh.First = chunk.First;
    fresh.Kinds.reserve(count);
    fresh.Sizes.reserve(count);
    fresh.Delays.reserve(count);
    fresh.Anchors.reserve((count + kAnchorEvery - 1) / kAnchorEvery);
    THeaderWindow window;
    THeaderReader reader(*FSource, window);
    TAnchor at = chunk.First;
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) {
        if (const TLostSpan* span = SpanBefore(first + i)) {
          at.Offset = span->ResumeOffset;
          at.StartMs += span->LostMs;
        }
      }
      int64_t got = 0;
      const std::optional<TRecordHeader> header = reader.At(at.Offset, got);
      if (!header || header->Size < 0 || header->Size > reader.FileSize() - at.Offset - int64_t(kRecordHeaderSize)) {
        throw changed();
      }
      if (i % kAnchorEvery == 0) fresh.Anchors.push_back(at);
      const bool oddKind = header->Kind <= kOddKind || header->Kind > INT8_MAX;
      fresh.Kinds.push_back(oddKind ? kOddKind : static_cast<int8_t>(header->Kind));
      if (oddKind) fresh.OddKinds.emplace_back(first + i, header->Kind);
      fresh.Sizes.push_back(header->Size);
      fresh.Delays.push_back(header->Delay);
      at.Offset += int64_t(kRecordHeaderSize) + header->Size;
      at.StartMs += std::max<int32_t>(0, header->Delay);
    }
    fresh.Detailed = true;
    chunk = std::move(fresh);
  }
  Touch(number);
  LetGoBeyondLimit();
  return chunk;
}

void TTimeline::Add(int64_t offset, const TRecordHeader& header) {
  const size_t index = FCount;
  if (index % kChunkRecords == 0) {
    TChunk& chunk = FChunks.emplace_back();
    chunk.First = TAnchor{offset, FEndMs};
    chunk.Detailed = true;
    chunk.Kinds.reserve(kChunkRecords);
    chunk.Sizes.reserve(kChunkRecords);
    chunk.Delays.reserve(kChunkRecords);
    Touch(FChunks.size() - 1);
    LetGoBeyondLimit();
  }
  // The chunk being filled is the most recently used one only while nobody
  // reads elsewhere; one let go is read back whole (its records so far).
  TChunk& chunk = const_cast<TChunk&>(Detailed(index));
  if (index % kAnchorEvery == 0) chunk.Anchors.push_back(TAnchor{offset, FEndMs});
  const bool oddKind = header.Kind <= kOddKind || header.Kind > INT8_MAX;
  chunk.Kinds.push_back(oddKind ? kOddKind : static_cast<int8_t>(header.Kind));
  if (oddKind) chunk.OddKinds.emplace_back(index, header.Kind);
  chunk.Sizes.push_back(header.Size);
  chunk.Delays.push_back(header.Delay);
  ++FCount;
  if (IsFrameKind(header.Kind)) ++FFrameRecords;
  if (!IsFrameKind(header.Kind) && header.Kind != rkVoice && FOddRecords++ == 0) FFirstOddOffset = offset;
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
  const TChunk& chunk = Detailed(index);
  const size_t at = index % kChunkRecords;
  TRecordHeader header;
  header.Kind = chunk.Kinds[at];
  if (header.Kind == kOddKind) {
    const auto odd = std::lower_bound(chunk.OddKinds.begin(), chunk.OddKinds.end(), std::make_pair(index, INT32_MIN));
    header.Kind = odd->second;
  }
  header.Size = chunk.Sizes[at];
  header.Delay = chunk.Delays[at];
  header.AfterLoss = header.Kind == rkDeltaFrame && AfterLoss(index);
  return header;
}

TTimelineRecord TTimeline::operator[](size_t index) const {
  const TChunk& chunk = Detailed(index);
  const size_t inChunk = index % kChunkRecords;
  const TAnchor& anchor = chunk.Anchors[inChunk / kAnchorEvery];
  TTimelineRecord record{anchor.Offset, anchor.StartMs, {}};
  const size_t base = index - index % kChunkRecords;
  for (size_t at = inChunk - inChunk % kAnchorEvery; at < inChunk; ++at) {
    record.Offset += int64_t(kRecordHeaderSize) + chunk.Sizes[at];
    record.StartMs += std::max<int32_t>(0, chunk.Delays[at]);
    if (!FSpans.empty()) {
      if (const TLostSpan* span = SpanBefore(base + at + 1)) {
        record.Offset = span->ResumeOffset;
        record.StartMs += span->LostMs;
      }
    }
  }
  record.Header = HeaderOf(index);
  return record;
}

TTimelineRecord TTimeline::After(const TTimelineRecord& record, size_t index) const {
  TTimelineRecord next{record.Offset + int64_t(kRecordHeaderSize) + record.Header.Size,
                       record.StartMs + std::max<int32_t>(0, record.Header.Delay),
                       {}};
  if (!FSpans.empty()) {
    if (const TLostSpan* span = SpanBefore(index + 1)) {
      next.Offset = span->ResumeOffset;
      next.StartMs += span->LostMs;
    }
  }
  next.Header = HeaderOf(index + 1);
  return next;
}

size_t TTimeline::RecordAt(int64_t ms) const {
  // Records with a zero wait share a start; the last of them is wanted. The
  // last chunk starting by ms holds it: the next starts after ms.
  const auto after = std::upper_bound(FChunks.begin(), FChunks.end(), ms,
                                      [](int64_t t, const TChunk& c) { return t < c.First.StartMs; });
  if (after == FChunks.begin()) return npos;
  const size_t number = static_cast<size_t>(after - FChunks.begin()) - 1;
  const TChunk& chunk = Detailed(number * kChunkRecords);
  const auto group = std::upper_bound(chunk.Anchors.begin(), chunk.Anchors.end(), ms,
                                      [](int64_t t, const TAnchor& a) { return t < a.StartMs; });
  size_t at = static_cast<size_t>(group - chunk.Anchors.begin() - 1) * kAnchorEvery;
  int64_t start = (group - 1)->StartMs;
  const size_t inChunk = std::min(FCount - number * kChunkRecords, kChunkRecords);
  // The group's first record starts by ms; so may some after it.
  for (size_t next = at + 1; next < inChunk && next % kAnchorEvery != 0; ++next) {
    start += std::max<int32_t>(0, chunk.Delays[at]);
    if (const TLostSpan* span = FSpans.empty() ? nullptr : SpanBefore(number * kChunkRecords + next)) {
      start += span->LostMs;
    }
    if (start > ms) break;
    at = next;
  }
  return number * kChunkRecords + at;
}

}  // namespace tvr
