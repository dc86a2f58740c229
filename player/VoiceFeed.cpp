#include "player/VoiceFeed.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "core/FileStream.h"
#include "core/Timeline.h"
#include "core/VoiceSeek.h"
#include "voicedec/VoiceResume.h"
#include "voicedec/WaveFormat.h"
#include "voiceout/VoicePlayer.h"

namespace tvr {

namespace {
// Often enough that the voice handed over stays well ahead of the speaker,
// and the next slice of a long record is queued long before the device
// reaches the end of the ones it holds.
constexpr int kPumpIntervalMs = 100;
// Records indexed at a time ahead of the walk.
constexpr size_t kIndexStep = 4096;
// The voice's clock follows the walk's only when they are this far apart:
// closer is the walk's own jitter.
constexpr int64_t kClockSlackUs = 30000;
// How far the voice's clock moves towards the walk's at a record in speech.
constexpr int64_t kFollowUs = 40000;
constexpr int kRate = 8000;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

TVoiceFeed::TVoiceFeed(TVoicePlayer& voice, TFailHandler onFail) : FVoice(voice), FOnFail(std::move(onFail)) {
  FPumpTimer.setInterval(kPumpIntervalMs);
  QObject::connect(&FPumpTimer, &QTimer::timeout, [this] { Pump(); });
}

void TVoiceFeed::SetClock(int64_t ms, double speed) {
  FSpeed = speed > 0 ? speed : 1.0;
  FClockMs = FWalkMs = ms;
  FClockUs = FWalkUs = NowUs();
}

int64_t TVoiceFeed::DueUs(int64_t ms) const { return FClockUs + std::llround(double(ms - FClockMs) * 1000.0 / FSpeed); }

void TVoiceFeed::Start(TFileStream& stream, TTimeline& timeline, int64_t ms, double speed) {
  Clear();
  FStream = &stream;
  FTimeline = &timeline;
  FRunning = true;
  SetClock(ms, speed);
  try {
    while (timeline.DurationMs() <= ms && timeline.Extend(stream, kIndexStep) > 0) {
    }
    const TVoicePlace place = LocateVoice(timeline, ms);
    FNextVoice = place.Span == TVoicePlace::npos ? timeline.Voice().size() : place.Span;
    if (place.InProgress) {
      // From a few blocks before the moment's, whose samples are dropped: the
      // decoder carries state from block to block, and these bring it to
      // what playing from the start had there, so the first sample heard is
      // the moment's own.
      const TVoiceSpan& voice = timeline.Voice()[place.Span];
      const TTimelineRecord record = timeline[voice.Record];
      const TVoiceBlockShape shape;
      const int64_t warmUp = std::min(place.Block, kVoiceWarmUpBlocks);
      const int64_t from = (place.Block - warmUp) * shape.BlockBytes;
      FNextVoice = place.Span + 1;
      FVoiceEndMs = record.StartMs + voice.Samples * 1000 / kRate;
      if (record.Header.Size > from) {
        FVoice.DropSamples(warmUp * shape.BlockSamples + place.SkipSamples);
        Hand(TSpan{voice.Record, record.Offset + int64_t(kRecordHeaderSize) + from, record.Header.Size - from, false,
                   false, FClockUs});
      }
    }
  } catch (const std::exception& error) {
    Clear();
    if (FOnFail) FOnFail(error, 0);
    return;
  }
  FPumpTimer.start();
  Pump();
}

void TVoiceFeed::Resume(int64_t ms, double speed) {
  if (!Started()) return;
  FRunning = true;
  SetClock(ms, speed);
  FPumpTimer.start();
  Pump();
}

void TVoiceFeed::WalkAt(int64_t ms) {
  FWalkMs = ms;
  FWalkUs = NowUs();
  Pump();
}

void TVoiceFeed::SetSpeed(int64_t ms, double speed) {
  if (!Started()) return;
  SetClock(ms, speed);
}

void TVoiceFeed::Stop() {
  FRunning = false;
  FPumpTimer.stop();
}

void TVoiceFeed::Clear() {
  Stop();
  FPending.clear();
  FSlice = {};
  FStream = nullptr;
  FTimeline = nullptr;
  FNextVoice = 0;
  FVoiceEndMs = INT64_MIN;
}

void TVoiceFeed::Pump() {
  if (!FRunning) return;
  // Runs from a timer, so nothing may escape it into the event loop: a
  // payload that cannot be had (no memory for it, the file shrank under
  // its index) ends the voice there, and says so.
  try {
    if (!FVoice.Opened()) {
      // No device to hear it on (the voice was cut): reading the rest would
      // only cost time.
      Clear();
      return;
    }
    PumpSlices();
    PumpRecords();
  } catch (const std::exception& error) {
    const size_t record = FPending.empty() ? 0 : FPending.front().Record;
    Clear();
    if (FOnFail) FOnFail(error, record);
  }
}

bool TVoiceFeed::IndexNextVoice(int64_t horizonMs) {
  while (FNextVoice >= FTimeline->Voice().size()) {
    // What is indexed reaches past the horizon: no voice is due before it.
    if (FTimeline->DurationMs() > horizonMs) return false;
    if (FTimeline->Extend(*FStream, kIndexStep) == 0) return false;
  }
  return true;
}

void TVoiceFeed::PumpRecords() {
  const int64_t nowUs = NowUs();
  const int64_t clockMs = FClockMs + std::llround(double(nowUs - FClockUs) * FSpeed / 1000.0);
  const int64_t horizonMs = clockMs + std::llround(double(kAheadMs) * FSpeed);
  while (FPending.empty() && IndexNextVoice(horizonMs)) {
    const TVoiceSpan voice = FTimeline->Voice()[FNextVoice];
    const TTimelineRecord record = (*FTimeline)[voice.Record];
    if (record.StartMs > horizonMs) break;
    ++FNextVoice;
    const bool followsOn = record.StartMs < FVoiceEndMs;
    if (!followsOn) {
      // The voice's clock follows the walk's: at a pause in the voice at
      // once, in speech by at most kFollowUs a record (a silence that short
      // between two records goes unnoticed, and a voice ahead of a late
      // picture comes back to it within seconds).
      const int64_t walkDueUs = FWalkUs + std::llround(double(record.StartMs - FWalkMs) * 1000.0 / FSpeed);
      const int64_t apartUs = walkDueUs - DueUs(record.StartMs);
      if (std::llabs(apartUs) > kClockSlackUs) {
        const bool pause = record.StartMs >= FVoiceEndMs + kPauseMs;
        FClockUs += pause ? apartUs : std::clamp(apartUs, -kFollowUs, kFollowUs);
      }
    }
    FVoiceEndMs = std::max(FVoiceEndMs, record.StartMs) + voice.Samples * 1000 / kRate;
    Hand(TSpan{voice.Record, record.Offset + int64_t(kRecordHeaderSize), record.Header.Size, false, followsOn,
               DueUs(record.StartMs)});
  }
  if (FPending.empty() && FTimeline->ReachedEnd() && FNextVoice >= FTimeline->Voice().size()) {
    // Everything is handed over; a file that grows is looked at again by
    // the walk's steps.
    FPumpTimer.stop();
  }
}

void TVoiceFeed::Hand(const TSpan& span) {
  if (span.Left <= 0) return;
  if (span.Left > kSliceBytes) {
    FPending.push_back(span);
    PumpSlices();
    return;
  }
  FSlice.resize(static_cast<size_t>(span.Left));
  FStream->SetPosition(span.Offset);
  // The file shrank under the record: what is gone is not heard.
  if (FStream->Read(FSlice.data(), span.Left) != span.Left) return;
  if (span.FollowsOn) {
    FVoice.PlayAfterQueued(FSlice.data(), static_cast<uint32_t>(span.Left));
  } else {
    FVoice.PlayAt(FSlice.data(), static_cast<uint32_t>(span.Left), span.DueUs);
  }
}

void TVoiceFeed::PumpSlices() {
  const int64_t block = std::max<int64_t>(1, VoiceFormat(FVoice.Codec()).BlockAlign);
  const int64_t sliceBytes = std::max(block, kSliceBytes / block * block);
  while (!FPending.empty() && (!FPending.front().Started || TVoicePlayer::BuffersInFlight() < kSlicesAhead)) {
    TSpan& span = FPending.front();
    // The last slice takes the tail too; the player drops a partial block.
    const int64_t take = span.Left - sliceBytes < block ? span.Left : sliceBytes;
    FSlice.resize(static_cast<size_t>(take));
    FStream->SetPosition(span.Offset);
    const int64_t got = FStream->Read(FSlice.data(), take);
    if (got != take) {
      // The file shrank under the record: what is gone is not heard.
      FPending.pop_front();
      continue;
    }
    if (span.Started) {
      FVoice.PlayContinued(FSlice.data(), static_cast<uint32_t>(take));
    } else if (span.FollowsOn) {
      FVoice.PlayAfterQueued(FSlice.data(), static_cast<uint32_t>(take));
    } else {
      FVoice.PlayAt(FSlice.data(), static_cast<uint32_t>(take), span.DueUs);
    }
    span.Started = true;
    span.Offset += take;
    span.Left -= take;
    if (span.Left == 0) FPending.pop_front();
  }
  if (FPending.empty()) FSlice = {};
}

}  // namespace tvr
