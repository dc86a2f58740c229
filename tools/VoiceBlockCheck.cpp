#include "tools/VoiceBlockCheck.h"

#include <algorithm>

#include "voicedec/VoiceWav.h"

namespace tvr::tool {

namespace {
// A voice record of up to this many bytes (about 40 s of voice) is decoded
// whole; a longer one in kSamples stretches of kSampleBytes spread evenly
// over it, the first and the last among them, so a record of gigabytes is
// checked in moments; its length (whole 65-byte blocks) and its last byte
// are checked whole. GSM 6.10 decodes nearly any bits: what goes wrong with
// a long record is its length, or a file cut short under it.
constexpr int64_t kWholeBytes = 1000 * 65;
constexpr int64_t kSampleBytes = 64 * 65;
constexpr int64_t kSamples = 64;
}  // namespace

// Decodes the payload's blocks as the voice player would. A payload that is
// not a run of whole blocks plays without its tail, which is worth naming.
std::string CheckVoiceRecord(TFileStream& file, const TRecord& record) {
  TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
  const auto blockBytes = int64_t(decoder.BlockAlign());
  const int64_t size = record.Header.Size;
  TVoiceDecodeResult total;
  int64_t sampled = 0;  // the record's blocks, when only some were decoded
  if (size <= kWholeBytes || blockBytes <= 0) {
    if (!DecodeVoiceRecord(file, record, decoder, total, nullptr)) return "truncated record payload";
  } else {
    const int64_t blocks = size / blockBytes;
    const int64_t sampleBlocks = kSampleBytes / blockBytes;
    int64_t decodedTo = 0;  // in blocks: stretches never overlap
    for (int64_t i = 0; i < kSamples; ++i) {
      const int64_t first = std::max(decodedTo, (blocks - sampleBlocks) * i / (kSamples - 1));
      const int64_t count = std::min(sampleBlocks, blocks - first);
      if (count <= 0) break;
      TRecord stretch;
      stretch.Header = record.Header;
      stretch.Header.Size = int32_t(count * blockBytes);
      stretch.Offset = record.Offset + first * blockBytes;
      if (!DecodeVoiceRecord(file, stretch, decoder, total, nullptr)) return "truncated record payload";
      decodedTo = first + count;
    }
    sampled = blocks;
    total.DroppedBytes = size - blocks * blockBytes;
    // The tail past the last whole block must be there too.
    uint8_t last = 0;
    file.SetPosition(record.Offset + int64_t(kRecordHeaderSize) + size - 1);
    if (file.Read(&last, 1) != 1) return "truncated record payload";
  }
  if (total.FailedBlocks > 0) {
    return std::to_string(total.FailedBlocks) + " of " + std::to_string(total.Blocks) + " GSM 6.10 blocks " +
           (sampled > 0 ? "decoded (of " + std::to_string(sampled) + ") " : std::string()) + "do not decode";
  }
  if (total.DroppedBytes > 0) {
    return std::to_string(total.DroppedBytes) + " bytes after the last whole 65-byte GSM 6.10 block";
  }
  return {};
}

}  // namespace tvr::tool
