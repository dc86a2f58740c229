#pragma once
// Reads one record at a time: one 12-byte header read, then one payload read
// into a block of exactly Size bytes. A header or payload that was only partly
// present is never handed on.

#include <cstdint>
#include <string>
#include <vector>

#include "playback/FileStream.h"
#include "playback/TvrFormat.h"

namespace tvr {

enum class ReadStatus {
  Ok,
  EndOfFile,         // the position was at or past the end before reading
  TruncatedHeader,   // fewer than 12 header bytes left
  NegativeSize,      // Size < 0
  SizePastEnd,       // Size larger than the bytes left in the file
  TruncatedPayload,  // the file shrank under us while reading the payload
};

struct TRecord {
  TRecordHeader Header;
  int64_t Offset = 0;            // byte offset of the header in the file
  std::vector<uint8_t> Payload;  // exactly Header.Size bytes when read
};

// Reads the next record at the stream's position. With readPayload false the
// payload is skipped (records of a kind nobody handles). On any status but Ok
// nothing is allocated for the payload and the record must not be acted on.
ReadStatus ReadRecord(TFileStream& stream, TRecord& record, bool readPayload = true);

const char* ReadStatusText(ReadStatus status);

}  // namespace tvr
