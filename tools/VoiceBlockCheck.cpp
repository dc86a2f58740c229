#include "tools/VoiceBlockCheck.h"

#include "voicedec/VoiceWav.h"

namespace tvr::tool {

// Decodes the payload's blocks as the voice player would. A payload that is
// not a run of whole blocks plays without its tail, which is worth naming.
std::string CheckVoiceRecord(TFileStream& file, const TRecord& record) {
  TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
  TVoiceDecodeResult total;
  if (!DecodeVoiceRecord(file, record, decoder, total, nullptr)) return "truncated record payload";
  if (total.FailedBlocks > 0) {
    return std::to_string(total.FailedBlocks) + " of " + std::to_string(total.Blocks) +
           " GSM 6.10 blocks do not decode";
  }
  if (total.DroppedBytes > 0) {
    return std::to_string(total.DroppedBytes) + " bytes after the last whole 65-byte GSM 6.10 block";
  }
  return {};
}

}  // namespace tvr::tool
