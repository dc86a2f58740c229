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
  uint64_t Head = 0;      // of the first 4 KiB alone: the same once the file grows
  uint64_t Tail = 0;      // of the last 64 KiB alone (all of it when shorter)

  // The index's file name: from the content alone (the hashes and size), so
  // a copy of the recording on another machine finds the same index in a
  // shared cache; the modification time is checked inside it. It begins
  // with HeadPrefix(), so the index of what the file held before it grew is
  // found by that.
  std::string Key() const;
  std::string HeadPrefix() const;
};

// Throws std::runtime_error naming the file when it cannot be read.
TRecordingIdentity IdentifyRecording(const std::string& fileName);

// Whether fileName still begins with the bytes of a recording that was
// size bytes long and whose Tail was tail: it has grown (or is the same).
// False when it cannot be read.
bool BeginsWith(const std::string& fileName, int64_t size, uint64_t tail);

}  // namespace tvr::text
