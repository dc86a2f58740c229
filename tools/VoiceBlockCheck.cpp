#include "tools/VoiceBlockCheck.h"

#include "voicedec/VoiceDecoder.h"

namespace tvr::tool {

// Decodes the payload's blocks as the voice player would. A payload that is
// not a run of whole blocks plays without its tail, which is worth naming.
std::string CheckVoiceBlock(const std::vector<uint8_t>& payload) {
  TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
  std::vector<int16_t> samples;
  const TVoiceDecodeResult result = decoder.Decode(payload.data(), payload.size(), samples);
  if (result.FailedBlocks > 0) {
    return std::to_string(result.FailedBlocks) + " of " + std::to_string(result.Blocks) +
           " GSM 6.10 blocks do not decode";
  }
  if (result.DroppedBytes > 0) {
    return std::to_string(result.DroppedBytes) + " bytes after the last whole 65-byte GSM 6.10 block";
  }
  return {};
}

}  // namespace tvr::tool
