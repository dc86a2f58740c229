// The record walker over arbitrary bytes: every record handed on was read
// whole, records follow each other without gaps, and the walk ends.

#include <cstdint>
#include <cstdlib>

#include "fuzz/MemFile.h"
#include "playback/RecordReader.h"

using namespace tvr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TMemFile file;
  file.Replace(data, size);
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  const auto fileSize = int64_t(size);
  if (stream.Size() != fileSize) std::abort();

  TRecord record;
  int64_t expected = 0;
  for (;;) {
    // Payloads of kinds nobody handles are skipped, as the player does.
    const int32_t peekKind = fileSize - expected >= 4
                                 ? int32_t(uint32_t(data[expected]) | uint32_t(data[expected + 1]) << 8 |
                                           uint32_t(data[expected + 2]) << 16 | uint32_t(data[expected + 3]) << 24)
                                 : 0;
    const bool wanted = IsFrameKind(peekKind) || peekKind == rkVoice;
    const ReadStatus status = ReadRecord(stream, record, wanted);
    if (record.Offset != expected) std::abort();
    if (status != ReadStatus::Ok) {
      if (!record.Payload.empty()) std::abort();
      const int64_t left = fileSize - expected;
      switch (status) {
        case ReadStatus::EndOfFile:
          if (left != 0) std::abort();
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
        default:
          std::abort();  // the file cannot shrink under this walk
      }
      break;
    }
    if (record.Header.Size < 0) std::abort();
    if (wanted && int64_t(record.Payload.size()) != record.Header.Size) std::abort();
    if (!wanted && !record.Payload.empty()) std::abort();
    expected += int64_t(kRecordHeaderSize) + record.Header.Size;
    if (stream.Position() != expected || expected > fileSize) std::abort();
  }
  return 0;
}
