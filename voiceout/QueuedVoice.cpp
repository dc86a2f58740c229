/*
 * Keeps written voice buffers in stream order and works out from a heard position which are over,
 * how much voice has sounded and what has become too late. Add appends at the stream's end,
 * TakePlayed removes from the front, and CutLate rebuilds the whole queue with new positions
 * counted from its lead. Positions passed in must therefore belong to the current stream, the one
 * begun by the last TakeAll or successful cut.
 */
#include "voiceout/QueuedVoice.h"

#include <algorithm>

namespace tvr {

int64_t TQueuedVoice::Add(uintptr_t tag, const int16_t* samples, std::size_t count, int64_t nowUs, bool continued,
                          int64_t lead, int64_t dueUs) {
  TBuffer buffer;
  buffer.Tag = tag;
  buffer.Samples.assign(samples, samples + count);
  buffer.Start = End() + lead;
  const int64_t wantedUs = dueUs > 0 ? dueUs : nowUs;
  // With an allowance of 200 ms, a buffer wanted at 1000 ms behind voice due to end at 1500 ms is
  // due at 1200 ms; a continued one is due at 1500 ms.
  buffer.DueUs =
      continued ? std::max(wantedUs, FLastDueEnd) : std::clamp(FLastDueEnd, wantedUs, wantedUs + FAllowanceUs);
  FLastDueEnd = buffer.DueUs + UsOf(int64_t(count));
  FBuffers.push_back(std::move(buffer));
  return FBuffers.back().Start;
}

std::vector<uintptr_t> TQueuedVoice::TakePlayed(int64_t heard) {
  std::vector<uintptr_t> tags;
  while (!FBuffers.empty() && FBuffers.front().End() <= heard) {
    FVoiceDone += FBuffers.front().Samples.size();
    // Saved before the pop, so that End() stays right when the queue empties.
    FBase = FBuffers.front().End();
    tags.push_back(FBuffers.front().Tag);
    FBuffers.pop_front();
  }
  return tags;
}

std::vector<uintptr_t> TQueuedVoice::TakeAll(int64_t heard) {
  // Counted before the buffers are cleared, since a partly heard one adds only its heard samples.
  FVoiceDone = VoicePlayed(heard);
  std::vector<uintptr_t> tags;
  for (const TBuffer& buffer : FBuffers) tags.push_back(buffer.Tag);
  FBuffers.clear();
  FBase = 0;
  // What comes next is due when it is written.
  FLastDueEnd = 0;
  return tags;
}

TQueuedVoice::TCut TQueuedVoice::CutLate(int64_t heard, int64_t nowUs, int64_t boundUs, int64_t lead) {
  // First pass: how much each buffer loses from the front of what is not
  // heard yet. Earlier drops bring the later buffers forward.
  std::vector<int64_t> drops(FBuffers.size(), 0);
  int64_t shift = 0;
  for (std::size_t i = 0; i < FBuffers.size(); ++i) {
    const TBuffer& buffer = FBuffers[i];
    const int64_t first = std::max(buffer.Start, heard);
    if (first >= buffer.End()) continue;
    const int64_t heardAtUs = nowUs + UsOf(first - heard - shift);
    const int64_t dueUs = buffer.DueUs + UsOf(first - buffer.Start);
    const int64_t lateUs = heardAtUs - dueUs;
    if (lateUs <= boundUs) continue;
    // At least one sample goes, even when the lateness rounds down to none. At 8000 samples a
    // second, a buffer 300 ms late with 1000 samples left loses them all (125 ms); one due
    // straight after it is then found 175 ms late.
    drops[i] = std::min(buffer.End() - first, std::max<int64_t>(1, SamplesOf(lateUs)));
    shift += drops[i];
  }
  TCut cut;
  if (shift == 0) return cut;
  cut.Cut = true;
  cut.SamplesDropped = shift;

  // Second pass: the stream starts again with what is left to hear.
  FVoiceDone = VoicePlayed(heard);
  // Old stream positions map to new ones by the samples dropped before them,
  // so the silence placed between buffers stays where it was.
  std::deque<TBuffer> kept;
  int64_t position = lead;
  int64_t dropped = 0;
  for (std::size_t i = 0; i < FBuffers.size(); ++i) {
    TBuffer& buffer = FBuffers[i];
    const int64_t first = std::max(buffer.Start, heard) + drops[i];
    dropped += drops[i];
    if (first >= buffer.End()) {
      cut.Done.push_back(buffer.Tag);
      continue;
    }
    TBuffer rest;
    rest.Tag = buffer.Tag;
    rest.Samples.assign(buffer.Samples.begin() + (first - buffer.Start), buffer.Samples.end());
    // This buffer's own drop is in both first and dropped and cancels out. With heard 1000, lead 0
    // and 400 samples dropped earlier, an untouched buffer at 3000 moves to 1600.
    position = std::max(position, lead + first - heard - dropped);
    rest.Start = position;
    rest.DueUs = buffer.DueUs + UsOf(first - buffer.Start);
    position += int64_t(rest.Samples.size());
    kept.push_back(std::move(rest));
  }
  FBuffers = std::move(kept);
  // With nothing kept this equals lead, so the next buffer still starts after the opening silence.
  FBase = position;
  FCutLead = lead;
  return cut;
}

std::vector<int16_t> TQueuedVoice::Kept() const {
  std::vector<int16_t> samples;
  int64_t position = FCutLead;
  for (const TBuffer& buffer : FBuffers) {
    samples.insert(samples.end(), std::size_t(std::max<int64_t>(0, buffer.Start - position)), int16_t(0));
    samples.insert(samples.end(), buffer.Samples.begin(), buffer.Samples.end());
    position = buffer.End();
  }
  return samples;
}

bool TQueuedVoice::Contains(uintptr_t tag) const {
  return std::any_of(FBuffers.begin(), FBuffers.end(), [tag](const TBuffer& buffer) { return buffer.Tag == tag; });
}

uint64_t TQueuedVoice::VoicePlayed(int64_t heard) const {
  uint64_t total = FVoiceDone;
  for (const TBuffer& buffer : FBuffers) {
    // Starts never decrease along the queue, so no later buffer has been heard either.
    if (buffer.Start >= heard) break;
    total += uint64_t(std::min(heard, buffer.End()) - buffer.Start);
  }
  return total;
}

}  // namespace tvr
