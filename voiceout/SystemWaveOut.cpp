/*
 * Gives result codes their wording and settles which output layer the process plays through.
 */
#include <cstdlib>
#include <cstring>

#include "voiceout/WaveOutLayers.h"

namespace tvr {

const char* WaveResultText(int result) {
  switch (result) {
    case kWaveOk:
      return "no error";
    case kWaveErrNoDevice:
      return "no sound output device";
    case kWaveErrAllocated:
      return "a sound output device is already open in this process";
    case kWaveErrBadFormat:
      return "format not supported";
    case kWaveErrStartFailed:
      return "the sound server would not start playing";
    case kWaveErrInvalidHandle:
      return "not the handle of the open device";
    case kWaveErrInvalidParam:
      return "invalid buffer header";
    case kWaveErrUnprepared:
      return "buffer header not prepared";
    case kWaveErrStillPlaying:
      return "buffer still queued";
  }
  return "unknown result";
}

TWaveOut& SystemWaveOut() {
  // Chosen on the first call and kept, so changing the variable later has no effect. Only the
  // exact value "qt" selects the Qt layer; unset or anything else gives the Pulse one.
  static TWaveOut& chosen = [] -> TWaveOut& {
    const char* choice = std::getenv("TVR_VOICE_OUTPUT");
    return choice && std::strcmp(choice, "qt") == 0 ? QtWaveOut() : PulseWaveOut();
  }();
  return chosen;
}

}  // namespace tvr
