/*
 * Reads the record at the stream's position and tests its declared size against the file before
 * making room for it. After Ok the stream stands just past the record, so repeated calls walk the
 * file; after a failure the position is not put back.
 */
#include "playback/RecordReader.h"

namespace tvr {

ReadStatus ReadRecord(TFileStream& stream, TRecord& record, bool readPayload) {
  record.Payload.clear();
  record.Offset = stream.Position();
  const int64_t fileSize = stream.Size();
  if (record.Offset >= fileSize) return ReadStatus::EndOfFile;

  uint8_t head[kRecordHeaderSize];
  if (stream.Read(head, kRecordHeaderSize) != static_cast<int64_t>(kRecordHeaderSize)) {
    return ReadStatus::TruncatedHeader;
  }
  record.Header = ParseRecordHeader(head);
  if (record.Header.Size < 0) return ReadStatus::NegativeSize;
  // Counted after the header: a record at 60 in a 100-byte file leaves 28, so a Size of 28 passes
  // and 29 does not. This also bounds the resize below.
  const int64_t left = fileSize - stream.Position();
  if (record.Header.Size > left) return ReadStatus::SizePastEnd;

  if (!readPayload) {
    stream.SetPosition(stream.Position() + record.Header.Size);
    return ReadStatus::Ok;
  }
  record.Payload.resize(static_cast<size_t>(record.Header.Size));
  if (stream.Read(record.Payload.data(), record.Header.Size) != record.Header.Size) {
    record.Payload.clear();
    return ReadStatus::TruncatedPayload;
  }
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
  }
  // Reached only by a value that is none of the enumerators.
  return "unknown";
}

}  // namespace tvr
