#pragma once
// Where the voice stands at a moment of the timeline: the voice record being
// heard (from the records' start times), the block that holds the sample
// of the moment, and how many of that block's samples come before it. A
// resumed playback decodes from that block and drops those samples.

#include <cstddef>
#include <cstdint>

#include "core/Timeline.h"

namespace tvr {

struct TVoicePlace {
  static constexpr size_t npos = static_cast<size_t>(-1);
  // Whether a voice record is being heard at the moment; when not, Span is
  // the next voice record to start (npos: none) and Block, Skip are 0.
  bool InProgress = false;
  size_t Span = npos;       // index in TTimeline::Voice()
  int64_t Block = 0;        // block of that record holding the moment's sample
  int64_t SkipSamples = 0;  // samples of that block before the moment
  int64_t TrackSample = 0;  // the moment's sample in the voice track
};

TVoicePlace LocateVoice(const TTimeline& timeline, int64_t ms, TVoiceBlockShape shape = {}, int32_t sampleRate = 8000);

}  // namespace tvr
