/*
 * Starts voice in the middle of a recording with the decoder state that decoding from further back
 * would have left. DecodeVoiceAt locates the record and block for the moment, collects whole
 * blocks from earlier voice records when the record has too few before it, and passes both to
 * DecodeVoiceFrom. That runs the lead-in through the decoder, then the payload, and cuts the
 * samples before the moment. The lead-in must go first because the decoder's state carries over
 * between the two calls.
 */
#include "voicedec/VoiceResume.h"

#include <algorithm>
#include <stdexcept>

#include "core/FileStream.h"
#include "core/Timeline.h"

namespace tvr {

namespace {

std::vector<uint8_t> ReadPayload(TFileStream& stream, const TTimelineRecord& record) {
  std::vector<uint8_t> payload(static_cast<size_t>(record.Header.Size));
  stream.SetPosition(record.Offset + int64_t(kRecordHeaderSize));
  if (stream.Read(payload.data(), record.Header.Size) != record.Header.Size) {
    throw std::runtime_error("the voice record at byte " + std::to_string(record.Offset) + " is no longer whole");
  }
  return payload;
}

}  // namespace

TVoiceDecodeResult DecodeVoiceFrom(TVoiceDecoder& decoder, const std::vector<uint8_t>& leadIn, const uint8_t* payload,
                                   size_t size, const TVoicePlace& place, std::vector<int16_t>& out) {
  const auto blockBytes = static_cast<int64_t>(decoder.BlockAlign());
  const int64_t blocks = blockBytes > 0 ? int64_t(size) / blockBytes : 0;
  // Returning before any decoding leaves both the decoder and out untouched.
  if (!place.InProgress || place.Block >= blocks) return {};
  const int64_t first = std::max<int64_t>(place.Block - kVoiceWarmUpBlocks, 0);
  std::vector<int16_t> samples;
  // The lead-in supplies what the record itself cannot: at block 3, first is 0 and up to 5 blocks
  // come from leadIn's end; at block 10, first is 2 and none are needed.
  const int64_t leadBlocks = std::min<int64_t>(kVoiceWarmUpBlocks - (place.Block - first),
                                               int64_t(leadIn.size()) / std::max<int64_t>(blockBytes, 1));
  if (leadBlocks > 0) {
    decoder.Decode(leadIn.data() + leadIn.size() - size_t(leadBlocks * blockBytes), size_t(leadBlocks * blockBytes),
                   samples);
    samples.clear();
  }
  const TVoiceDecodeResult result =
      decoder.Decode(payload + first * blockBytes, size - size_t(first * blockBytes), samples);
  // At block 3 with 40 samples to skip, a GSM record loses 3 * 320 + 40 = 1000 samples.
  const int64_t drop = (place.Block - first) * int64_t(decoder.SamplesPerBlock()) + place.SkipSamples;
  if (drop < int64_t(samples.size())) out.insert(out.end(), samples.begin() + drop, samples.end());
  return result;
}

TVoiceResume DecodeVoiceAt(const std::string& recordingPath, int64_t ms) {
  TFileStream stream(recordingPath, TFileStream::Share::Shared);
  TTimeline timeline;
  timeline.Extend(stream);
  TVoiceResume resume;
  resume.Place = LocateVoice(timeline, ms);
  if (!resume.Place.InProgress) return resume;
  TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
  const auto blockBytes = int64_t(decoder.BlockAlign());
  // The track's blocks before the record, as many as the warm-up lacks.
  std::vector<uint8_t> leadIn;
  int64_t wanted = kVoiceWarmUpBlocks - std::min(resume.Place.Block, kVoiceWarmUpBlocks);
  // Goes back span by span, since one short record may not hold enough blocks. Each batch is put
  // in front of the last, which keeps leadIn in track order.
  for (size_t span = resume.Place.Span; wanted > 0 && span-- > 0;) {
    const std::vector<uint8_t> earlier = ReadPayload(stream, timeline[timeline.Voice()[span].Record]);
    const int64_t whole = int64_t(earlier.size()) / blockBytes;
    const int64_t take = std::min(whole, wanted);
    leadIn.insert(leadIn.begin(), earlier.begin() + (whole - take) * blockBytes, earlier.begin() + whole * blockBytes);
    wanted -= take;
  }
  const std::vector<uint8_t> payload = ReadPayload(stream, timeline[timeline.Voice()[resume.Place.Span].Record]);
  DecodeVoiceFrom(decoder, leadIn, payload.data(), payload.size(), resume.Place, resume.Samples);
  return resume;
}

}  // namespace tvr
