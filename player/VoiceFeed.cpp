#include "player/VoiceFeed.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/FileStream.h"
#include "voicedec/WaveFormat.h"
#include "voiceout/VoicePlayer.h"

namespace tvr {

namespace {
// Often enough that the next slice is queued long before the device reaches
// the end of the ones it holds.
constexpr int kPumpIntervalMs = 100;
}  // namespace

TVoiceFeed::TVoiceFeed(TVoicePlayer& voice, TFailHandler onFail) : FVoice(voice), FOnFail(std::move(onFail)) {
  FPumpTimer.setInterval(kPumpIntervalMs);
  QObject::connect(&FPumpTimer, &QTimer::timeout, [this] { Pump(); });
}

void TVoiceFeed::Add(TFileStream& stream, size_t record, int64_t offset, int64_t size) {
  if (size <= 0) return;
  FPending.push_back(TSpan{&stream, record, offset, size, false});
  Pump();
  if (!FPending.empty()) FPumpTimer.start();
}

void TVoiceFeed::Clear() {
  FPending.clear();
  FPumpTimer.stop();
  FSlice = {};
}

void TVoiceFeed::Pump() {
  // Runs from a timer, so nothing may escape it into the event loop: a slice
  // that cannot be had (no memory for it) ends the voice there, and says so.
  try {
    PumpSlices();
  } catch (const std::exception& error) {
    const size_t record = FPending.empty() ? 0 : FPending.front().Record;
    Clear();
    if (FOnFail) FOnFail(error, record);
  }
}

void TVoiceFeed::PumpSlices() {
  if (!FVoice.Opened()) {
    // No device to hear it on (none could be opened, or the voice was cut):
    // reading the rest would only cost time.
    Clear();
    return;
  }
  const int64_t block = std::max<int64_t>(1, VoiceFormat(FVoice.Codec()).BlockAlign);
  const int64_t sliceBytes = std::max(block, kSliceBytes / block * block);
  while (!FPending.empty() && TVoicePlayer::BuffersInFlight() < kSlicesAhead) {
    TSpan& span = FPending.front();
    // The last slice takes the tail too; the player drops a partial block.
    const int64_t take = span.Left - sliceBytes < block ? span.Left : sliceBytes;
    FSlice.resize(static_cast<size_t>(take));
    span.Stream->SetPosition(span.Offset);
    const int64_t got = span.Stream->Read(FSlice.data(), take);
    if (got != take) {
      // The file shrank under the record: what is gone is not heard.
      FPending.pop_front();
      continue;
    }
    if (span.Started) {
      FVoice.PlayContinued(FSlice.data(), static_cast<uint32_t>(take));
    } else if (TVoicePlayer::BuffersInFlight() > 0) {
      // It waited in the feed behind a long record: its turn comes when
      // that one has played out.
      FVoice.PlayAfterQueued(FSlice.data(), static_cast<uint32_t>(take));
    } else {
      FVoice.Play(FSlice.data(), static_cast<uint32_t>(take));
    }
    span.Started = true;
    span.Offset += take;
    span.Left -= take;
    if (span.Left == 0) FPending.pop_front();
  }
  if (FPending.empty()) {
    FPumpTimer.stop();
    FSlice = {};
  }
}

}  // namespace tvr
