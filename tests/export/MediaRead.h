#pragma once
// Reading an exported file back with libavformat and libavcodec, as any
// player would: its streams, its length, its pictures as 24-bit BGR rows
// (top row first, converted by the matrix and range each picture is tagged
// with; untagged: BT.601 in limited range, libswscale's default) with their
// times, the picture stream's colour tags, its voice as mono samples.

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
  std::string PixelFormat;  // FFmpeg's name: "yuv420p"
  int Profile = -1;         // the codec's (FF_PROFILE_*)
  // The picture stream's colour tags as the container and codec carry them
  // (FFmpeg's AVColorRange, AVColorSpace, AVColorPrimaries,
  // AVColorTransferCharacteristic, AVChromaLocation values).
  int ColorRange = 0, ColorSpace = 2, ColorPrimaries = 2, ColorTransfer = 2, ChromaLocation = 0;
  double DurationSeconds = 0;  // the container's
  double VideoEndSeconds = 0;  // the last picture's time plus its duration
  std::vector<TReadPicture> Pictures;
  int SampleRate = 0;
  std::vector<float> Samples;  // mono, from the file's time 0
};

// Throws std::runtime_error when the file cannot be read.
TReadMedia ReadMedia(const std::string& path, bool pictures = true);

}  // namespace tvr::test
