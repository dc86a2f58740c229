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
  };
  TKind Kind = TKind::TruncatedHeader;
  int64_t Offset = 0;     // byte offset of the record's header
  TRecordHeader Header;   // as read, where it was read whole
  int64_t BytesLeft = 0;  // bytes from Offset to the end of the file

  std::string Text() const;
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

  explicit TTimeline(TVoiceBlockShape voice = {}) : FVoiceShape(voice) {}

  // Indexes up to maxRecords further records from where the index stopped,
  // reading only their headers. A walk that stopped at a problem tries that
  // record again (a growing file may have completed it). Returns how many
  // records were added.
  size_t Extend(TFileStream& stream, size_t maxRecords = npos);

  size_t Count() const { return FCount; }
  // Worked out from the nearest anchor before it: a few additions.
  TTimelineRecord operator[](size_t index) const;
  // Indices of the key frame records, in order.
  const std::vector<size_t>& KeyFrames() const { return FKeyFrames; }
  const std::vector<TVoiceSpan>& Voice() const { return FVoice; }
  int64_t VoiceSamples() const { return FVoiceSamples; }

  // The end of the last indexed record's wait: the length of what is indexed.
  int64_t DurationMs() const { return FEndMs; }
  // Byte offset where the next record's header is expected.
  int64_t EndOffset() const { return FEndOffset; }
  // What stopped the last Extend before the end of the file, if anything.
  const std::optional<TWalkProblem>& Problem() const { return FProblem; }
  // The last Extend reached the end of the file exactly on a record boundary.
  bool ReachedEnd() const { return FReachedEnd; }
  // Records with a negative Delay (each waits 0), and the first of them.
  int64_t NegativeDelays() const { return FNegativeDelays; }
  size_t FirstNegativeDelay() const { return FFirstNegativeDelay; }

  // The last record whose start is at or before ms; npos when none is.
  size_t RecordAt(int64_t ms) const;

 private:
  void Add(int64_t offset, const TRecordHeader& header);
  TRecordHeader HeaderOf(size_t index) const;

  // A recording may hold millions of tiny records, so each costs 9 bytes
  // here, in chunks that never move (growing never copies the index): its
  // kind in a byte, its Size and Delay. Offsets and start times follow from
  // those and are kept for every kAnchorEvery-th record only. The rare kind
  // that does not fit a byte is kept aside.
  static constexpr size_t kChunkRecords = size_t(1) << 16;
  static constexpr size_t kAnchorEvery = 16;
  static constexpr int8_t kOddKind = INT8_MIN;
  struct TChunk {
    std::vector<int8_t> Kinds;
    std::vector<int32_t> Sizes;
    std::vector<int32_t> Delays;
  };
  struct TAnchor {
    int64_t Offset = 0;
    int64_t StartMs = 0;
  };

  TVoiceBlockShape FVoiceShape;
  size_t FCount = 0;
  std::vector<TChunk> FChunks;
  std::vector<TAnchor> FAnchors;
  std::vector<std::pair<size_t, int32_t>> FOddKinds;  // by index
  std::vector<size_t> FKeyFrames;
  std::vector<TVoiceSpan> FVoice;
  int64_t FVoiceSamples = 0;
  int64_t FEndMs = 0;
  int64_t FEndOffset = 0;
  std::optional<TWalkProblem> FProblem;
  bool FReachedEnd = false;
  int64_t FNegativeDelays = 0;
  size_t FFirstNegativeDelay = npos;
};

}  // namespace tvr
