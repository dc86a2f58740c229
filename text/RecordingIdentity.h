#pragma once
// What tells one recording from another, and a changed file from the one
// indexed: its size, modification time and a hash of its first and last
// bytes. Reading those costs two small reads however long the recording.

#include <cstdint>
#include <string>

namespace tvr::text {

struct TRecordingIdentity {
  int64_t Size = 0;
  int64_t MtimeNs = 0;
  uint64_t HeadTail = 0;  // FNV-1a of the first and last 64 KiB and the size

  // The index's file name: from the content alone (size and the hash), so
  // a copy of the recording on another machine finds the same index in a
  // shared cache; the modification time is checked inside it.
  std::string Key() const;
};

// Throws std::runtime_error naming the file when it cannot be read.
TRecordingIdentity IdentifyRecording(const std::string& fileName);

}  // namespace tvr::text
