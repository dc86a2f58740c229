// The timeline and the record walker over arbitrary bytes: every record
// handed on was read whole, records follow each other without gaps, start
// times add up as the pacing rules count them, and the walk ends.

#include <cstdint>
#include <cstdlib>

#include "core/RecordWalker.h"
#include "core/Timeline.h"
#include "fuzz/MemFile.h"

using namespace tvr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TMemFile file;
  file.Replace(data, size);
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  const auto fileSize = int64_t(size);
  if (stream.Size() != fileSize) std::abort();

  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TRecord record;
  int64_t expected = 0;
  int64_t startMs = 0;
  for (;;) {
    // Payloads of kinds nobody handles are skipped, as the player does.
    const ReadStatus status = walker.Next(record, TPayloads::KnownKinds);
    // A damaged span passed over: the walk resumes where it ends, later by
    // its estimated time.
    if (status == ReadStatus::Ok) {
      if (const TLostSpan* span = timeline.SpanBefore(record.Index)) {
        if (span->Offset != expected || span->ResumeOffset <= expected) std::abort();
        expected = span->ResumeOffset;
        startMs += span->LostMs;
      }
    }
    if (record.Offset != expected) std::abort();
    if (status != ReadStatus::Ok) {
      if (!record.Payload.empty()) std::abort();
      const int64_t left = fileSize - expected;
      switch (status) {
        case ReadStatus::EndOfFile:
          if (left != 0 || !timeline.ReachedEnd()) std::abort();
          break;
        case ReadStatus::TruncatedHeader:
          if (left <= 0 || left >= int64_t(kRecordHeaderSize)) std::abort();
          break;
        case ReadStatus::NegativeSize:
          if (record.Header.Size >= 0) std::abort();
          break;
        case ReadStatus::SizePastEnd:
          if (record.Header.Size <= left - int64_t(kRecordHeaderSize)) std::abort();
          break;
        case ReadStatus::ZeroHeader:
          if (record.Header.Kind != 0 || record.Header.Size != 0 || record.Header.Delay != 0) std::abort();
          break;
        default:
          std::abort();  // the file cannot shrink under this walk
      }
      if (status != ReadStatus::EndOfFile && !walker.Problem()) std::abort();
      break;
    }
    const bool wanted = IsKnownKind(record.Header.Kind);
    if (record.Header.Size < 0 || record.StartMs != startMs) std::abort();
    if (wanted && int64_t(record.Payload.size()) != record.Header.Size) std::abort();
    if (!wanted && !record.Payload.empty()) std::abort();
    expected += int64_t(kRecordHeaderSize) + record.Header.Size;
    if (record.Header.Delay > 0) startMs += record.Header.Delay;
    if (expected > fileSize) std::abort();
  }
  if (timeline.DurationMs() != startMs || timeline.EndOffset() != expected) std::abort();
  if (timeline.Count() > 0 && timeline.RecordAt(startMs) != timeline.Count() - 1) std::abort();
  return 0;
}
