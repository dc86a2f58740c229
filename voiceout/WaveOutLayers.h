#pragma once
// The sound outputs SystemWaveOut chooses between. Inside voiceout only.

#include "voiceout/WaveOut.h"

namespace tvr {

// The sound server's client library: buffers are queued in the server.
TWaveOut& PulseWaveOut();
// Qt Multimedia's sink, fed from a thread of ours every few milliseconds.
TWaveOut& QtWaveOut();

}  // namespace tvr
