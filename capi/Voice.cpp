// The voice heard over a stretch of the timeline as 16-bit samples: each
// voice record is heard from its start for its samples, until the next one
// starts (where LocateVoice places the voice at a moment), silence between.
// The track is decoded as one stream, as the player decodes it, with the
// blocks before the first one wanted decoded first to bring GSM's filter
// state to where the whole track's decoding has it.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "capi/Errors.h"
#include "capi/Reader.h"
#include "voicedec/VoiceDecoder.h"
#include "voicedec/VoiceResume.h"

using namespace tvr;
using namespace tvr::capi;

namespace {

constexpr int64_t kRate = 8000;
// A stretch is given in one buffer: an hour of voice is 57.6 MB.
constexpr int64_t kMostSamples = int64_t(1) << 31;

// Reads blocks [first, first + count) of a voice record's payload.
std::vector<uint8_t> ReadBlocks(TFileStream& stream, const TTimelineRecord& record, int64_t blockBytes, int64_t first,
                                int64_t count) {
  std::vector<uint8_t> bytes(size_t(count * blockBytes));
  stream.SetPosition(record.Offset + int64_t(kRecordHeaderSize) + first * blockBytes);
  if (stream.Read(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size())) {
    throw EStatus(TVR_ERR_READ, "the voice record at byte " + std::to_string(record.Offset) + " is no longer whole");
  }
  return bytes;
}

void HeardVoice(tvr_reader& reader, int64_t startMs, int64_t endMs, int16_t* out) {
  const TTimeline& timeline = reader.Engine->Timeline();
  const std::vector<TVoiceSpan>& voice = timeline.Voice();
  const int64_t first = startMs * kRate / 1000, last = endMs * kRate / 1000;  // samples of the timeline
  std::fill(out, out + (last - first), int16_t(0));
  TFileStream stream(reader.Path, TFileStream::Share::Shared);
  std::optional<TVoiceDecoder> decoder(std::in_place, VoiceFormat(TSelectCodec::GSM610));
  const auto blockBytes = int64_t(decoder->BlockAlign());
  const auto blockSamples = int64_t(decoder->SamplesPerBlock());
  // Where the decoder's state stands: after block `decodedTo` of span `decodedSpan`.
  size_t decodedSpan = TTimeline::npos;
  int64_t decodedTo = 0;
  std::vector<int16_t> samples;
  for (size_t i = 0; i < voice.size(); ++i) {
    const TTimelineRecord record = timeline[voice[i].Record];
    const int64_t heardFrom = record.StartMs * kRate / 1000;
    if (heardFrom >= last) break;
    int64_t heardTo = heardFrom + voice[i].Samples;
    if (i + 1 < voice.size()) heardTo = std::min(heardTo, timeline[voice[i + 1].Record].StartMs * kRate / 1000);
    const int64_t from = std::max(heardFrom, first), to = std::min(heardTo, last);
    if (from >= to) continue;
    // The blocks holding samples [from, to) of this record.
    const int64_t firstBlock = (from - heardFrom) / blockSamples;
    const int64_t endBlock = (to - heardFrom + blockSamples - 1) / blockSamples;
    const bool goesOn =
        decodedSpan != TTimeline::npos &&
        ((decodedSpan == i && decodedTo == firstBlock) ||
         (decodedSpan + 1 == i && firstBlock == 0 && decodedTo == voice[decodedSpan].Samples / blockSamples));
    if (!goesOn) {
      // Warm up on the blocks just before, this record's and then the track's.
      decoder.reset();  // a cold start
      decoder.emplace(VoiceFormat(TSelectCodec::GSM610));
      int64_t wanted = kVoiceWarmUpBlocks;
      std::vector<std::vector<uint8_t>> leadIn;
      const int64_t own = std::min(firstBlock, wanted);
      if (own > 0) leadIn.push_back(ReadBlocks(stream, record, blockBytes, firstBlock - own, own));
      wanted -= own;
      for (size_t span = i; wanted > 0 && span-- > 0;) {
        const int64_t blocks = voice[span].Samples / blockSamples;
        const int64_t take = std::min(blocks, wanted);
        leadIn.push_back(ReadBlocks(stream, timeline[voice[span].Record], blockBytes, blocks - take, take));
        wanted -= take;
      }
      for (auto block = leadIn.rbegin(); block != leadIn.rend(); ++block) {
        samples.clear();
        decoder->Decode(block->data(), block->size(), samples);
      }
    }
    const std::vector<uint8_t> payload = ReadBlocks(stream, record, blockBytes, firstBlock, endBlock - firstBlock);
    samples.clear();
    decoder->Decode(payload.data(), payload.size(), samples);
    decodedSpan = i;
    decodedTo = endBlock;
    const int64_t skip = from - (heardFrom + firstBlock * blockSamples);
    const int64_t count = std::min<int64_t>(to - from, int64_t(samples.size()) - skip);
    if (count > 0) std::copy_n(samples.begin() + skip, count, out + (from - first));
  }
}

}  // namespace

extern "C" tvr_status tvr_voice(tvr_reader* reader, int64_t start_ms, int64_t end_ms, int16_t* buffer, size_t capacity,
                                size_t* count) {
  return Guarded([&] {
    Require(reader, "the reader");
    Require(count, "the count's place");
    if (end_ms > INT64_MAX / kRate) throw EStatus(TVR_ERR_TOO_LARGE, "a moment past the end of time");
    if (start_ms < 0 || end_ms < start_ms) {
      throw EStatus(TVR_ERR_ARGUMENT,
                    "no stretch from " + std::to_string(start_ms) + " to " + std::to_string(end_ms) + " ms");
    }
    const int64_t samples = end_ms * kRate / 1000 - start_ms * kRate / 1000;
    if (samples > kMostSamples) throw EStatus(TVR_ERR_TOO_LARGE, "a stretch of voice longer than 74 hours");
    *count = size_t(samples);
    if (buffer == nullptr || capacity < size_t(samples)) {
      return Fail(TVR_ERR_BUFFER,
                  std::to_string(samples) + " samples do not fit " + std::to_string(buffer ? capacity : 0));
    }
    HeardVoice(*reader, start_ms, end_ms, buffer);
    return TVR_OK;
  });
}
