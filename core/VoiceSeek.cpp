/*
 * Maps a time to a voice block and sample, by binary search over the start times of the voice
 * records.
 */
#include "core/VoiceSeek.h"

#include <algorithm>

namespace tvr {

TVoicePlace LocateVoice(const TTimeline& timeline, int64_t ms, TVoiceBlockShape shape, int32_t sampleRate) {
  const std::vector<TVoiceSpan>& voice = timeline.Voice();
  TVoicePlace place;
  // The last voice record started by then.
  const auto after = std::upper_bound(voice.begin(), voice.end(), ms,
                                      [&](int64_t t, const TVoiceSpan& v) { return t < timeline[v.Record].StartMs; });
  if (after != voice.begin()) {
    const TVoiceSpan& span = *(after - 1);
    // At 8000 Hz, 100 ms into a record is sample 800: block 2 of 320 samples, with 160 to skip.
    const int64_t into = (ms - timeline[span.Record].StartMs) * sampleRate / 1000;
    if (into < span.Samples && shape.BlockSamples > 0) {
      place.InProgress = true;
      place.Span = static_cast<size_t>(after - voice.begin()) - 1;
      place.Block = into / shape.BlockSamples;
      place.SkipSamples = into % shape.BlockSamples;
      place.TrackSample = span.FirstSample + into;
      return place;
    }
  }
  // Reached before the first record or in a silence after one: the place is then the next record's
  // first sample.
  if (after != voice.end()) {
    place.Span = static_cast<size_t>(after - voice.begin());
    place.TrackSample = after->FirstSample;
  } else {
    place.TrackSample = timeline.VoiceSamples();
  }
  return place;
}

}  // namespace tvr
