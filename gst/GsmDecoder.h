#pragma once
// GSM 6.10 voice blocks to samples, behind an interface: the plugin loads the
// decoder (libavcodec and the hundred libraries behind it) only when a
// recording's voice is first wanted, from a module of its own
// (VoiceModuleLoad.h), so a pipeline of pictures alone never loads it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "voicedec/VoiceDecoder.h"

namespace tvr {

class TGsmDecoder {
 public:
  virtual ~TGsmDecoder() = default;
  // Appends the samples of data's whole blocks to out; the decoder keeps its
  // state from one call to the next (TVoiceDecoder's contract).
  virtual TVoiceDecodeResult Decode(const uint8_t* data, size_t size, std::vector<int16_t>& out) = 0;
};

// Makes a fresh decoder; throws std::runtime_error when it cannot.
using TGsmDecoderMaker = std::function<std::unique_ptr<TGsmDecoder>()>;

}  // namespace tvr

// The voice module's one entry: a decoder made with new, owned by the caller.
extern "C" tvr::TGsmDecoder* TvrGstMakeGsmDecoder();
