#pragma once
// The frame records of a recording, read once into memory so that decoding
// can be timed without the file in the way.

#include <cstdint>
#include <string>
#include <vector>

namespace tvr::bench {

struct TSessionFrame {
  int32_t Kind = 0;
  std::vector<uint8_t> Payload;
};

struct TSession {
  std::vector<TSessionFrame> Frames;  // key and delta frames, in order
  int64_t KeyFrames = 0;
  int64_t DeltaFrames = 0;
  int64_t ImageBytes = 0;  // length of the decoded image (the BMP file)
  int Width = 0;
  int Height = 0;
  int64_t DelaySumMs = 0;  // over every record
  int64_t Records = 0;
};

// Throws std::runtime_error when the file cannot be read or holds no frame.
TSession LoadSession(const std::string& path);

}  // namespace tvr::bench
