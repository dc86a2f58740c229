/*
 * Passes samples from Push to Pull under one lock, with a marker per buffer to turn a played
 * position back into tags. Samples leave when pulled, but a marker stays until TakePlayed sees its
 * end reached or TakeAll clears everything, so a buffer can be fully handed over and still count
 * as queued.
 */
#include "voiceout/VoiceQueue.h"

#include <algorithm>

namespace tvr {

void TVoiceQueue::Push(const int16_t* samples, std::size_t count, uintptr_t tag) {
  std::lock_guard lock(FLock);
  // With 400 samples fed and 160 waiting, the new buffer starts at 560. Silence is handed out only
  // once the waiting voice is used up, so it cannot shift this position later.
  const int64_t start = FFed + int64_t(FSamples.size());
  FSamples.insert(FSamples.end(), samples, samples + count);
  FMarkers.push_back({tag, start, start + int64_t(count)});
}

void TVoiceQueue::Pull(int16_t* out, std::size_t count) {
  std::lock_guard lock(FLock);
  const std::size_t voice = std::min(count, FSamples.size());
  std::copy_n(FSamples.begin(), voice, out);
  // Scaled as it leaves, so a new volume is heard within one feed.
  if (const float volume = FVolume.load(); volume < 1.0f) {
    for (std::size_t i = 0; i < voice; ++i) out[i] = static_cast<int16_t>(float(out[i]) * volume);
  }
  FSamples.erase(FSamples.begin(), FSamples.begin() + std::ptrdiff_t(voice));
  std::fill(out + voice, out + count, int16_t(0));
  // Counts the silence too, to keep markers in step with the sink's clock.
  FFed += int64_t(count);
}

std::vector<uintptr_t> TVoiceQueue::TakePlayed(int64_t played) {
  std::lock_guard lock(FLock);
  std::vector<uintptr_t> tags;
  while (!FMarkers.empty() && FMarkers.front().End <= played) {
    FVoiceDone += uint64_t(FMarkers.front().End - FMarkers.front().Start);
    tags.push_back(FMarkers.front().Tag);
    FMarkers.pop_front();
  }
  return tags;
}

std::vector<uintptr_t> TVoiceQueue::TakeAll(int64_t played) {
  std::lock_guard lock(FLock);
  // Needs the markers, so it comes before they are cleared. The Locked form is used because FLock
  // is already held and std::mutex cannot be taken twice.
  FVoiceDone = VoicePlayedLocked(played);
  std::vector<uintptr_t> tags;
  for (const TMarker& marker : FMarkers) tags.push_back(marker.Tag);
  FMarkers.clear();
  FSamples.clear();
  FFed = 0;
  return tags;
}

bool TVoiceQueue::Contains(uintptr_t tag) const {
  std::lock_guard lock(FLock);
  return std::any_of(FMarkers.begin(), FMarkers.end(), [tag](const TMarker& marker) { return marker.Tag == tag; });
}

uint64_t TVoiceQueue::VoicePlayed(int64_t played) const {
  std::lock_guard lock(FLock);
  return VoicePlayedLocked(played);
}

uint64_t TVoiceQueue::VoicePlayedLocked(int64_t played) const {
  uint64_t total = FVoiceDone;
  for (const TMarker& marker : FMarkers) {
    if (marker.Start >= played) break;
    total += uint64_t(std::min(played, marker.End) - marker.Start);
  }
  return total;
}

int64_t TVoiceQueue::Fed() const {
  std::lock_guard lock(FLock);
  return FFed;
}

std::size_t TVoiceQueue::Waiting() const {
  std::lock_guard<std::mutex> lock(FLock);
  return FSamples.size();
}

}  // namespace tvr
