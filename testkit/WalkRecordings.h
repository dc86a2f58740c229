#pragma once
// Recordings that are cheap to make and costly to walk: hundreds of millions
// of records of nothing, millions of frames that change one pixel, a voice
// record of gigabytes over a hole in a sparse file. Each starts with a small
// good key frame (the bombs' picture), so every command has a picture to show.

#include <cstdint>
#include <string>

namespace tvr::test {

enum class TWalkLoad {
  EmptyDeltas,  // delta frames of no payload, no wait: 12 bytes a record
  TinyDeltas,   // delta frames that each set one pixel (a few dozen bytes), 1 ms apart
  HugeVoice,    // one voice record of whole 65-byte GSM blocks, a hole in a sparse file
};

// Writes about bytes of the load after the key frame to path (a whole number
// of records, or of GSM blocks). Returns the number of records written.
int64_t WriteWalkRecording(const std::string& path, TWalkLoad load, int64_t bytes);

}  // namespace tvr::test
