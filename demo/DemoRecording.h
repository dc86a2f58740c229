#pragma once
// Lays out a recording in time: frames of a picture every FrameIntervalMs (a
// key frame every KeyFrameIntervalMs, delta frames between) and the voice in
// records of ten GSM blocks (400 ms), all in time order with delays that add
// up to the length. The bundled demo is one such recording.

#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/TvrWriter.h"

namespace tvr {

struct TRecordingPlan {
  int DurationMs = 9000;
  int FrameIntervalMs = 100;
  int KeyFrameIntervalMs = 4000;
  int VoiceStartMs = 400;
};

// Writes every record into writer: render(timeMs) gives the picture at each
// frame time; gsm holds whole 65-byte blocks. Returns the pictures' BMP bytes
// as they were stored, in order.
std::vector<std::vector<uint8_t>> WriteTimedRecording(const std::function<QImage(int timeMs)>& render,
                                                      const std::vector<uint8_t>& gsm, const TRecordingPlan& plan,
                                                      TTvrWriter& writer);

// Length of the demo for voiceBytes of GSM blocks: the voice and a short rest
// after it, at least 9 s, whole frames.
int DemoDurationMs(std::size_t voiceBytes);

// The bundled demo: a typed editor session at 1024 x 768 with the voice.
void WriteDemo(const std::vector<uint8_t>& gsm, TTvrWriter& writer);

}  // namespace tvr
