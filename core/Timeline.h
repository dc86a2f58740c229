#pragma once
// The recording's timeline: an index of its records built from their headers
// alone (payloads are seeked past, never read). For every record it keeps
// where it is, what it is and when it starts; it lists the key frames and the
// voice blocks with their places in the voice track, and says what stopped
// the walk if the file does not end on a record boundary.
//
// A record's start time is the sum of the waits before it, counted as the
// pacing rules count them: a negative Delay waits 0. A file that is still
// being written is followed by extending the index from where it stopped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/FileStream.h"
#include "core/TvrFormat.h"

namespace tvr {

// Why a walk over the records stopped short of the end of the file. The
// record at Offset is not acted on.
struct TWalkProblem {
  enum class TKind {
    TruncatedHeader,   // fewer than 12 header bytes left
    NegativeSize,      // Size < 0
    SizePastEnd,       // Size larger than the bytes left in the file
    TruncatedPayload,  // the file shrank under us while reading the payload
    ZeroHeader,        // twelve zero bytes where a header should be (resynchronising walks only)
  };
  TKind Kind = TKind::TruncatedHeader;
  int64_t Offset = 0;     // byte offset of the record's header
  TRecordHeader Header;   // as read, where it was read whole
  int64_t BytesLeft = 0;  // bytes from Offset to the end of the file

  std::string Text() const;
};

// A stretch of the file passed over by resynchronisation (Resync.h): its
// records could not be read, and the walk went on where a chain of plausible
// records begins. Its time is not known: it is estimated from the byte rate
// of the records read before it (their time over their bytes), at most
// TResyncRule::kMaxLostMs, and 0 when none came before.
struct TLostSpan {
  size_t Record = 0;         // index of the first record after it
  int64_t Offset = 0;        // first byte lost
  int64_t ResumeOffset = 0;  // the header of Record: one past the last byte lost
  int64_t StartMs = 0;       // on the timeline: where the wait of the record before it ends
  int64_t LostMs = 0;        // estimated; Record starts at StartMs + LostMs
  TWalkProblem Cause;        // the header that could not be taken
  int64_t Bytes() const { return ResumeOffset - Offset; }
};

struct TTimelineRecord {
  int64_t Offset = 0;   // byte offset of the header
  int64_t StartMs = 0;  // start on the timeline
  TRecordHeader Header;
};

// Where one voice record's samples fall in the voice track: the samples of
// every voice record one after the other, whole blocks only.
struct TVoiceSpan {
  size_t Record = 0;        // index in Records()
  int64_t FirstSample = 0;  // of the voice track
  int64_t Samples = 0;
};

// How voice payloads divide into samples. GSM 6.10 as the voice player plays
// it: 65-byte blocks of 320 samples at 8000 Hz; a partial block is dropped.
struct TVoiceBlockShape {
  int32_t BlockBytes = 65;
  int32_t BlockSamples = 320;
};

class TTimeline {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);
  // Records are indexed in chunks of this many; only a few chunks' details
  // stay in memory (see KeepChunks).
  static constexpr size_t kChunkRecords = size_t(1) << 16;

  explicit TTimeline(TVoiceBlockShape voice = {}) : FVoiceShape(voice) {}

  // Whether the walk resynchronises past damage (on by default) or stops at
  // the first header it cannot take, as `tvrtool check --strict` wants. Set
  // before the first Extend.
  void SetResync(bool on) { FResync = on; }
  bool Resyncs() const { return FResync; }

  // Indexes up to maxRecords further records from where the index stopped,
  // reading only their headers. A walk that stopped at a problem tries that
  // record again (a growing file may have completed it). Returns how many
  // records were added. The stream is remembered: details let go are read
  // again from it, so it must outlive the timeline's use.
  size_t Extend(TFileStream& stream, size_t maxRecords = npos);

  size_t Count() const { return FCount; }
  // Worked out from the nearest anchor before it: a few additions. A record
  // whose chunk was let go has its chunk's headers read again from the file
  // (throws std::runtime_error if the file no longer holds them).
  TTimelineRecord operator[](size_t index) const;
  // The record after one known: a few additions, where operator[] sums up
  // to a group of records from its anchor. A walk in order takes this step.
  TTimelineRecord After(const TTimelineRecord& record, size_t index) const;
  // Indices of the key frame records, in order.
  const std::vector<size_t>& KeyFrames() const { return FKeyFrames; }
  const std::vector<TVoiceSpan>& Voice() const { return FVoice; }
  int64_t VoiceSamples() const { return FVoiceSamples; }
  // Key frame and delta frame records.
  size_t FrameRecords() const { return FFrameRecords; }
  // Records of a kind that is neither a frame nor voice, and the byte
  // offset of the first (-1 when there is none).
  size_t OddRecords() const { return FOddRecords; }
  int64_t FirstOddRecordOffset() const { return FFirstOddOffset; }

  // The end of the last indexed record's wait: the length of what is indexed.
  int64_t DurationMs() const { return FEndMs; }
  // Byte offset where the next record's header is expected.
  int64_t EndOffset() const { return FEndOffset; }
  // The stretches passed over by resynchronisation, in file order, and
  // their bytes and estimated time together.
  const std::vector<TLostSpan>& LostSpans() const { return FSpans; }
  int64_t LostBytes() const { return FLostBytes; }
  int64_t LostMs() const { return FLostMs; }
  // What comes back after span number span (in LostSpans()), before the
  // next span: voice with its first voice record, pictures with the first
  // key frame (deltas before it build on the lost picture). -1: not before
  // the next span or the end of what is indexed.
  struct TResumption {
    int64_t VoiceMs = -1;
    int64_t PicturesMs = -1;
    size_t KeyFrame = npos;  // record index of that key frame
  };
  TResumption ResumptionAfter(size_t span) const;
  // The span right before record index, or nullptr.
  const TLostSpan* SpanBefore(size_t index) const;
  // A delta frame at index would build on a picture lost to a span: one lies
  // between it and the last key frame before it.
  bool AfterLoss(size_t index) const { return !FSpans.empty() && AfterSpanLoss(index); }

  // What stopped the last Extend before the end of the file, if anything.
  const std::optional<TWalkProblem>& Problem() const { return FProblem; }
  // The last Extend reached the end of the file exactly on a record boundary.
  bool ReachedEnd() const { return FReachedEnd; }
  // Records with a negative Delay (each waits 0), and the first of them.
  int64_t NegativeDelays() const { return FNegativeDelays; }
  size_t FirstNegativeDelay() const { return FFirstNegativeDelay; }

  // The last record whose start is at or before ms; npos when none is.
  size_t RecordAt(int64_t ms) const;

  // How many chunks keep their records' details in memory; the chunk least
  // recently used lets go of them when another is needed. A chunk always
  // keeps where it starts, so what a file of any number of records costs is
  // bounded: a few bytes per 65,536 records beyond these. npos keeps all.
  void KeepChunks(size_t chunks);
  // Chunks holding their details now.
  size_t ChunksInMemory() const { return FResident.size(); }

  // The bytes of the file Extend last read headers from: a walk extends a
  // few thousand records at a time, and each block is read once.
  struct THeaderWindow {
    const TFileStream* Stream = nullptr;
    int64_t At = 0;
    std::vector<uint8_t> Bytes;
  };

 private:
  static constexpr size_t kAnchorEvery = 16;
  static constexpr int8_t kOddKind = INT8_MIN;
  static constexpr size_t kDefaultChunksKept = 8;

  void Add(int64_t offset, const TRecordHeader& header);
  bool AfterSpanLoss(size_t index) const;
  void AddSpan(int64_t offset, int64_t resume, const TWalkProblem& cause);
  // Why the header at at cannot be taken (fileSize - at >= 12), or nothing.
  std::optional<TWalkProblem> Refused(const TRecordHeader& header, int64_t at, int64_t fileSize) const;
  // The resynchronisation search from from (Resync.h), the last answer kept
  // while the file keeps its size.
  int64_t FindResume(TFileStream& stream, int64_t from, int64_t fileSize);
  TRecordHeader HeaderOf(size_t index) const;
  struct TChunk;
  // The chunk holding index, its details read again if they were let go.
  // Inline for the walk's case, the chunk last used, met once per record.
  const TChunk& Detailed(size_t index) const {
    const size_t number = index / kChunkRecords;
    if (!FResident.empty() && FResident.back() == number) return FChunks[number];
    return DetailedAgain(number);
  }
  const TChunk& DetailedAgain(size_t number) const;
  void Touch(size_t chunk) const;
  void LetGoBeyondLimit() const;

  // A recording may hold millions of tiny records, so each costs 9 bytes
  // here, in chunks that never move (growing never copies the index): its
  // kind in a byte, its Size and Delay. Offsets and start times follow from
  // those and are kept for every kAnchorEvery-th record only. The rare kind
  // that does not fit a byte is kept aside, in its chunk.
  struct TAnchor {
    int64_t Offset = 0;
    int64_t StartMs = 0;
  };
  struct TChunk {
    TAnchor First;  // where the chunk's first record is and starts: always kept
    bool Detailed = false;
    std::vector<int8_t> Kinds;
    std::vector<int32_t> Sizes;
    std::vector<int32_t> Delays;
    std::vector<TAnchor> Anchors;
    std::vector<std::pair<size_t, int32_t>> OddKinds;  // by index
  };

  TVoiceBlockShape FVoiceShape;
  size_t FCount = 0;
  // Details are let go and read again from const accessors: the timeline is
  // used by one thread at a time, as every other part of it.
  mutable std::vector<TChunk> FChunks;
  mutable std::vector<size_t> FResident;  // detailed chunks, least recently used first
  size_t FChunksKept = kDefaultChunksKept;
  TFileStream* FSource = nullptr;  // the stream of the last Extend
  THeaderWindow FWindow;
  std::vector<size_t> FKeyFrames;
  std::vector<TVoiceSpan> FVoice;
  int64_t FVoiceSamples = 0;
  size_t FFrameRecords = 0;
  size_t FOddRecords = 0;
  int64_t FFirstOddOffset = -1;
  int64_t FEndMs = 0;
  int64_t FEndOffset = 0;
  std::optional<TWalkProblem> FProblem;
  bool FReachedEnd = false;
  bool FResync = true;
  std::vector<TLostSpan> FSpans;  // by Record
  int64_t FLostBytes = 0;
  int64_t FLostMs = 0;
  // The last search: from where, over how large a file, and what it found.
  struct TLastSearch {
    int64_t From = -1;
    int64_t FileSize = -1;
    int64_t Found = -1;
  } FLastSearch;
  int64_t FNegativeDelays = 0;
  size_t FFirstNegativeDelay = npos;
};

}  // namespace tvr
