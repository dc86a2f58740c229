#pragma once
// The way from a written buffer to the samples the sound server gets, shared
// by the sound outputs: decoding, dropping the samples a resumed playback
// must not hear, and the speed stage (pitch kept). Used on the window thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "voicedec/VoiceDecoder.h"
#include "voicedec/WaveFormat.h"

namespace tvr {

class TVoiceStretch;

class TVoiceStage {
 public:
  // Throws EVoiceFormatError for a format the decoder does not take.
  explicit TVoiceStage(const TWaveFormat& format);
  ~TVoiceStage();

  // The samples to play for one buffer of compressed voice at speed; valid
  // until the next call.
  const std::vector<int16_t>& Process(const uint8_t* data, std::size_t size, double speed, int64_t& dropNext);
  // Forgets what the speed stage holds (the voice was cut).
  void Reset();

 private:
  TVoiceDecoder FDecoder;
  std::vector<int16_t> FSamples;  // decoding scratch
  // Null when the library could not make it: the voice then plays at its
  // own pace.
  std::unique_ptr<TVoiceStretch> FStretch;
  std::vector<int16_t> FStretched;  // its scratch
  double FLengthOwed = 0;           // samples the stretched buffers may still be given, by their speed
};

}  // namespace tvr
