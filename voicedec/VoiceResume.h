#pragma once
// The voice from a moment on: the record being heard at the moment decoded
// from the block that holds the moment's sample, the samples before the
// moment dropped, so a playback resumed there hears the right sample first
// and nothing from before.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/VoiceSeek.h"
#include "voicedec/VoiceDecoder.h"

namespace tvr {

// GSM 6.10 carries filter state from block to block: a decoder started cold
// at a block is off for its first samples. Decoding this many blocks before
// it first, and throwing their samples away, brings the state to what the
// whole track's decoding had there (to the sample, as the tests check).
inline constexpr int64_t kVoiceWarmUpBlocks = 8;

// Appends to out the samples of payload (the whole payload of the voice
// record at place) from the moment on. leadIn holds whole blocks of the
// voice track just before that record, for the warm-up when the moment's
// block is among the record's first.
TVoiceDecodeResult DecodeVoiceFrom(TVoiceDecoder& decoder, const std::vector<uint8_t>& leadIn, const uint8_t* payload,
                                   size_t size, const TVoicePlace& place, std::vector<int16_t>& out);

struct TVoiceResume {
  TVoicePlace Place;
  std::vector<int16_t> Samples;  // the rest of that record, from the moment on
};

// Opens the recording and decodes the voice record in progress at ms from
// the moment on; no samples when none is in progress. Throws EFileOpenError,
// or std::runtime_error when a record is no longer whole.
TVoiceResume DecodeVoiceAt(const std::string& recordingPath, int64_t ms);

}  // namespace tvr
