#pragma once
// Lays out the demo recording: frames of the scene every 100 ms (a key frame
// every 4 s, delta frames between), and the voice in records of ten GSM
// blocks (400 ms), all in time order with delays that add up to the length.

#include <cstdint>
#include <vector>

#include "app/demo/DemoScene.h"
#include "decode/TvrWriter.h"

namespace tvr {

struct TDemoTiming {
  int FrameIntervalMs = 100;
  int KeyFrameIntervalMs = 4000;
  int VoiceStartMs = 400;
  int MinDurationMs = 9000;
};

// Length of a demo carrying voiceBytes of GSM blocks: long enough for the
// voice and a short rest after it, at least MinDurationMs, whole frames.
int DemoDurationMs(std::size_t voiceBytes, const TDemoTiming& timing = {});

// Writes every record of the demo into writer. gsm holds whole 65-byte
// blocks. Returns the BMP bytes of the last frame.
std::vector<uint8_t> WriteDemo(const std::vector<uint8_t>& gsm, TTvrWriter& writer, const TDemoTiming& timing = {});

}  // namespace tvr
