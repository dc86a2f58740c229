#pragma once
// The record container: a recording is a plain run of records, each a 12-byte
// header followed by Size payload bytes. No file header, trailer or index.

#include <cstddef>
#include <cstdint>

#include "core/LittleEndian.h"

namespace tvr {

struct TRecordHeader {
  int32_t Kind = 0;
  int32_t Delay = 0;  // milliseconds from this record's start to the next one's
  int32_t Size = 0;   // payload bytes after the header
  // Not on disk: set by the timeline on a delta frame that would build on a
  // picture lost to damage (a lost span since the last key frame). Its
  // decoding refuses it, so every reader waits for the next key frame.
  bool AfterLoss = false;
};

enum : int32_t {
  rkKeyFrame = 11,
  rkDeltaFrame = 12,
  rkVoice = 101,
};

inline constexpr std::size_t kRecordHeaderSize = 12;

// What decoding says of a delta frame marked AfterLoss.
inline constexpr const char* kAfterLossText =
    "delta frame after lost records: the picture it builds on is lost, pictures resume at the next key frame";

inline bool IsFrameKind(int32_t kind) { return kind == rkKeyFrame || kind == rkDeltaFrame; }

// Fields are little-endian on disk whatever the host order. Inline: a walk
// parses one header per record, hundreds of millions in a large file.
inline TRecordHeader ParseRecordHeader(const uint8_t (&bytes)[kRecordHeaderSize]) {
  return TRecordHeader{ReadLESigned32(bytes), ReadLESigned32(bytes + 4), ReadLESigned32(bytes + 8)};
}
void SerializeRecordHeader(const TRecordHeader& header, uint8_t (&bytes)[kRecordHeaderSize]);

}  // namespace tvr
