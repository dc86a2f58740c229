#pragma once
// Finds and loads tvrgst-voice.so, once, at the first decoder made: beside
// the tvrtool helpers when installed (libexec/tevrin-player, reached from the
// plugin's own folder), or in the build tree's gst/ folder. Never in the
// plugin's folder, which GStreamer scans for plugins.

#include "gst/GsmDecoder.h"

namespace tvr {

// A maker that loads the module when first called; it throws
// std::runtime_error naming the module when it cannot be loaded.
TGsmDecoderMaker LoadedGsmDecoderMaker();

}  // namespace tvr
