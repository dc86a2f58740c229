// Voice payloads through the voice decoder. The first byte picks the codec
// (GSM 6.10 mostly, as recordings carry) and where the rest is split into two
// payloads, since the decoder carries its state from one to the next. Only
// whole blocks decode, each to a full block of samples.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "voicedec/VoiceDecoder.h"
#include "voicedec/WaveFormat.h"

using namespace tvr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const TSelectCodec codec = (mode & 3) == 1   ? TSelectCodec::ADPCM
                             : (mode & 3) == 2 ? TSelectCodec::PCM
                                               : TSelectCodec::GSM610;
  ++data;
  --size;
  const size_t cut = size == 0 ? 0 : (size_t(mode >> 2) * size) / 63;

  TVoiceDecoder decoder(VoiceFormat(codec));
  const size_t align = decoder.BlockAlign();
  if (align == 0) std::abort();
  std::vector<int16_t> samples;
  for (const auto& [at, length] : {std::pair{size_t(0), cut}, std::pair{cut, size - cut}}) {
    const size_t before = samples.size();
    const TVoiceDecodeResult r = decoder.Decode(data + at, length, samples);
    if (r.Blocks != length / align || r.DroppedBytes != length % align || r.FailedBlocks > r.Blocks) std::abort();
    if (samples.size() - before != r.Blocks * decoder.SamplesPerBlock()) std::abort();
  }
  return 0;
}
