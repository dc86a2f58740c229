/*
 * Steps through a recording one timeline entry at a time, loading payloads only for the kinds the
 * caller asked for. Next first makes sure the index reaches the wanted record, extending it if
 * needed, then takes the entry, reads its payload and only then advances. A problem the timeline
 * holds is reported once the walk stands at the end of the indexed records, translated into a
 * ReadStatus.
 */
#include "core/RecordWalker.h"

#include "core/Compress.h"

namespace tvr {

namespace {
// The index grows by this many records at a time as the walk needs them, so
// starting a walk over a long file costs no more than its first records.
constexpr size_t kIndexStep = 4096;

ReadStatus StatusOf(const TWalkProblem& problem) {
  switch (problem.Kind) {
    case TWalkProblem::TKind::TruncatedHeader:
      return ReadStatus::TruncatedHeader;
    case TWalkProblem::TKind::NegativeSize:
      return ReadStatus::NegativeSize;
    case TWalkProblem::TKind::SizePastEnd:
      return ReadStatus::SizePastEnd;
    case TWalkProblem::TKind::TruncatedPayload:
      return ReadStatus::TruncatedPayload;
    case TWalkProblem::TKind::ZeroHeader:
      return ReadStatus::ZeroHeader;
  }
  return ReadStatus::TruncatedPayload;
}
}  // namespace

bool IsKnownKind(int32_t kind) { return IsFrameKind(kind) || kind == rkVoice; }

bool TRecordWalker::AtEndOfIndexed() {
  // Extends only when the walk stands exactly at the count; an index set beyond it is the end,
  // with no further indexing.
  if (FNext == FTimeline.Count()) FTimeline.Extend(FStream, kIndexStep);
  return FNext >= FTimeline.Count();
}

ReadStatus TRecordWalker::Next(TRecord& record, TPayloads payloads) {
  // Callers may reuse one record, so the old payload goes first; a record passed over unread then
  // shows an empty payload, not its predecessor's bytes.
  record.Payload.clear();
  FProblem.reset();
  if (AtEnd()) {
    // A walk set past the count gets EndOfFile even when the timeline holds a problem.
    if (FNext == FTimeline.Count() && FTimeline.Problem()) {
      FProblem = FTimeline.Problem();
      record.Offset = FProblem->Offset;
      record.Header = FProblem->Header;
      return StatusOf(*FProblem);
    }
    record.Offset = FTimeline.EndOffset();
    return ReadStatus::EndOfFile;
  }
  // The npos test is needed because npos + 1 wraps to 0 and would match a walk at its first
  // record, where FLast holds nothing yet.
  const TTimelineRecord entry =
      FLastIndex != TTimeline::npos && FLastIndex + 1 == FNext ? FTimeline.After(FLast, FLastIndex) : FTimeline[FNext];
  record.Header = entry.Header;
  record.Offset = entry.Offset;
  record.Index = FNext;
  record.StartMs = entry.StartMs;
  bool read = payloads == TPayloads::All || (payloads == TPayloads::KnownKinds && IsKnownKind(entry.Header.Kind)) ||
              (payloads == TPayloads::Frames && IsFrameKind(entry.Header.Kind)) ||
              (payloads == TPayloads::Voice && entry.Header.Kind == rkVoice);
  // A frame too long to inflate to any picture is left unread: its decoding
  // refuses it by its Size (TDesktopUnZip::DecodeRecord).
  if (IsFrameKind(entry.Header.Kind) && entry.Header.Size > kMaxFramePayloadBytes) read = false;
  if (read && entry.Header.Size > 0) {
    record.Payload.resize(static_cast<size_t>(entry.Header.Size));
    FStream.SetPosition(entry.Offset + int64_t(kRecordHeaderSize));
    // A short read returns before FNext and FLast change, so the next call tries the same record
    // again.
    if (FStream.Read(record.Payload.data(), entry.Header.Size) != entry.Header.Size) {
      record.Payload.clear();
      FProblem = TWalkProblem{TWalkProblem::TKind::TruncatedPayload, entry.Offset, entry.Header,
                              FStream.Size() - entry.Offset};
      return ReadStatus::TruncatedPayload;
    }
  }
  FLast = entry;
  FLastIndex = FNext++;
  return ReadStatus::Ok;
}

const char* ReadStatusText(ReadStatus status) {
  switch (status) {
    case ReadStatus::Ok:
      return "ok";
    case ReadStatus::EndOfFile:
      return "end of file";
    case ReadStatus::TruncatedHeader:
      return "truncated record header";
    case ReadStatus::NegativeSize:
      return "negative record size";
    case ReadStatus::SizePastEnd:
      return "record size past the end of the file";
    case ReadStatus::TruncatedPayload:
      return "truncated record payload";
    case ReadStatus::ZeroHeader:
      return "zero bytes where a record header should be";
  }
  return "unknown";
}

}  // namespace tvr
