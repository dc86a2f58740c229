#pragma once
// Recordings that claim far more than they hold, written straight to disk:
// zlib streams that inflate to nearly the frame limit, a delta script of
// millions of empty operations, a frame record whose Size is 2 GB over a hole
// in a sparse file. Each starts with a small good key frame and ends with
// another, so there is a picture before and after the damage.

#include <cstdint>
#include <string>
#include <vector>

namespace tvr::test {

// A zlib stream of head followed by zeros, total bytes in all, made without
// holding them.
std::vector<uint8_t> ZlibOfHeadThenZeros(const std::vector<uint8_t>& head, int64_t total);

// The picture of the good key frames (64 x 48 at 24 bits).
std::vector<uint8_t> BombGoodPicture();

enum class TBomb {
  KeyFrames,         // key frames: a 64 x 48 BMP header, then zeros to just under the frame limit
  DeltaFrames,       // delta frames: zeros to just under the frame limit (empty copies)
  EmptyOps,          // one delta frame of 80 M empty operations (240 MB)
  HugeSize,          // one key frame record whose Size is 2,000,000,000 (a hole in a sparse file)
  ZeroKeyFrames,     // key frames: zeros to just under the frame limit, no header at all
  GarbageKeyFrames,  // key frames: 4 KiB of noise, then zeros to just under the frame limit
};

// Writes the recording to path: a good key frame, count bombs of the kind
// (one for EmptyOps and HugeSize), a good key frame; each record waits
// delayMs. Returns the offsets of the records, in order.
std::vector<int64_t> WriteBombRecording(const std::string& path, TBomb kind, int count = 50, int32_t delayMs = 40);

}  // namespace tvr::test
