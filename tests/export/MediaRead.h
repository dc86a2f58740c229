#pragma once
// Reading an exported file back with libavformat and libavcodec, as any
// player would: its streams, its length, its pictures as 24-bit BGR rows
// (top row first) with their times, its voice as mono samples.

#include <cstdint>
#include <string>
#include <vector>

namespace tvr::test {

struct TReadPicture {
  double Seconds = 0;
  std::vector<uint8_t> Bgr;  // Width * Height * 3, top row first
};

struct TReadMedia {
  std::string VideoCodec, AudioCodec;  // FFmpeg's names; empty: no such stream
  int Width = 0, Height = 0;
  double DurationSeconds = 0;  // the container's
  double VideoEndSeconds = 0;  // the last picture's time plus its duration
  std::vector<TReadPicture> Pictures;
  int SampleRate = 0;
  std::vector<float> Samples;  // mono, from the file's time 0
};

// Throws std::runtime_error when the file cannot be read.
TReadMedia ReadMedia(const std::string& path, bool pictures = true);

}  // namespace tvr::test
