#include "tools/VoiceBlockCheck.h"

#include <algorithm>
#include <vector>

#include "voicedec/VoiceDecoder.h"

namespace tvr::tool {

namespace {
// Blocks read and decoded at a time: a huge record costs a slice.
constexpr int64_t kBlocksPerSlice = 1024;
}  // namespace

// Decodes the payload's blocks as the voice player would. A payload that is
// not a run of whole blocks plays without its tail, which is worth naming.
std::string CheckVoiceRecord(TFileStream& file, const TRecord& record) {
  TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
  const int64_t sliceBytes = kBlocksPerSlice * int64_t(decoder.BlockAlign());
  std::vector<uint8_t> slice;
  std::vector<int16_t> samples;
  TVoiceDecodeResult total;
  for (int64_t at = 0; at < record.Header.Size;) {
    const int64_t count = std::min(sliceBytes, record.Header.Size - at);
    slice.resize(size_t(count));
    file.SetPosition(record.Offset + int64_t(kRecordHeaderSize) + at);
    if (file.Read(slice.data(), count) != count) return "truncated record payload";
    at += count;
    samples.clear();
    const TVoiceDecodeResult result = decoder.Decode(slice.data(), slice.size(), samples);
    total.Blocks += result.Blocks;
    total.FailedBlocks += result.FailedBlocks;
    total.DroppedBytes += result.DroppedBytes;
  }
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
