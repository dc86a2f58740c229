#pragma once
// The one way through a recording: records in file order, each a 12-byte
// header followed by Size payload bytes, found through the timeline (which
// it extends as it goes, so a file still being written is followed) and read
// with one payload read into a block of exactly Size bytes. A header or
// payload that was only partly present is never handed on. A frame whose
// Size is past kMaxFramePayloadBytes (Compress.h) cannot inflate to a picture
// and is handed on unread, its payload empty, for its decoding to refuse.
// Damage the timeline resynchronised past (Resync.h) is stepped over: the
// walk goes on with the first record after it (TTimeline::SpanBefore names
// the span), and a delta frame that would build on a lost picture comes
// marked (TRecordHeader::AfterLoss) for its decoding to refuse.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/FileStream.h"
#include "core/Timeline.h"
#include "core/TvrFormat.h"

namespace tvr {

enum class ReadStatus {
  Ok,
  EndOfFile,         // the walk is at the end of the file
  TruncatedHeader,   // fewer than 12 header bytes left
  NegativeSize,      // Size < 0
  SizePastEnd,       // Size larger than the bytes left in the file
  TruncatedPayload,  // the file shrank under us while reading the payload
  ZeroHeader,        // zero bytes where a header should be, and no records after them
};

const char* ReadStatusText(ReadStatus status);

struct TRecord {
  TRecordHeader Header;
  int64_t Offset = 0;            // byte offset of the header in the file
  size_t Index = 0;              // in the timeline
  int64_t StartMs = 0;           // on the timeline
  std::vector<uint8_t> Payload;  // exactly Header.Size bytes when read
};

// Which payloads a walk reads; the others are passed over unread.
enum class TPayloads { All, KnownKinds, Frames, Voice, None };

class TRecordWalker {
 public:
  // Both must outlive the walker. The walk starts at the first record.
  TRecordWalker(TFileStream& stream, TTimeline& timeline) : FStream(stream), FTimeline(timeline) {}

  // The next record. On any status but Ok nothing is allocated for the
  // payload, the record must not be acted on, and Problem() says what is
  // wrong (EndOfFile is no problem).
  ReadStatus Next(TRecord& record, TPayloads payloads = TPayloads::All);

  // The index of the record Next reads; setting it past the end is the end.
  size_t NextIndex() const { return FNext; }
  void SetNextIndex(size_t index) { FNext = index; }
  // Whether Next would find no further record, after looking for one.
  bool AtEnd() { return FNext >= FTimeline.Count() && AtEndOfIndexed(); }

  const std::optional<TWalkProblem>& Problem() const { return FProblem; }
  TTimeline& Timeline() { return FTimeline; }

 private:
  // At the end of what is indexed: extends the index and looks again.
  bool AtEndOfIndexed();

  TFileStream& FStream;
  TTimeline& FTimeline;
  size_t FNext = 0;
  std::optional<TWalkProblem> FProblem;
  // The last record handed on and its index: the next one is a step from
  // it, not a sum from its anchor (npos: none yet, or the walk jumped).
  TTimelineRecord FLast;
  size_t FLastIndex = TTimeline::npos;
};

// Known kinds: key frame, delta frame, voice.
bool IsKnownKind(int32_t kind);

}  // namespace tvr
