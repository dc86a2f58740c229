#pragma once
// The decoded voice between the window thread, which queues the samples of
// each written buffer, and the audio thread, which hands samples to the sound
// sink and learns from the sink how far it has played. Sink positions count
// samples handed to the sink since it last started, silence included: when no
// voice is queued the sink gets silence, so that it never stops and its
// clock keeps running.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace tvr {

class TVoiceQueue {
 public:
  // Window thread: the samples of one buffer; tag comes back from
  // TakePlayed once the sink has played the last of them.
  void Push(const int16_t* samples, std::size_t count, uintptr_t tag);
  // Audio thread: the next count samples for the sink, voice first, then
  // silence.
  void Pull(int16_t* out, std::size_t count);
  // Audio thread: tags of the buffers played through once the sink has
  // played played samples, in the order they were pushed.
  std::vector<uintptr_t> TakePlayed(int64_t played);
  // Every tag still queued, in order, once the sink has played played
  // samples and is stopped; drops the queued samples and starts the sink
  // positions again from 0.
  std::vector<uintptr_t> TakeAll(int64_t played);
  bool Contains(uintptr_t tag) const;
  // Voice samples played since the queue was made, once the sink has played
  // played samples since it last started.
  uint64_t VoicePlayed(int64_t played) const;
  // Samples handed to the sink since the last reset.
  int64_t Fed() const;
  // Voice samples queued and not yet handed to the sink.
  std::size_t Waiting() const;
  // Any thread: the loudness Pull gives the voice from now on, 0 to 1.
  void SetVolume(float volume) { FVolume.store(volume); }

 private:
  uint64_t VoicePlayedLocked(int64_t played) const;

  struct TMarker {
    uintptr_t Tag;
    int64_t Start;  // position of the buffer's first sample
    int64_t End;    // position after its last sample
  };

  mutable std::mutex FLock;
  std::deque<int16_t> FSamples;      // FLock: voice not yet handed to the sink
  std::deque<TMarker> FMarkers;      // FLock: buffers not yet played through
  int64_t FFed = 0;                  // FLock
  uint64_t FVoiceDone = 0;           // FLock: samples of the buffers played through
  std::atomic<float> FVolume{1.0f};  // set by the window thread, read by the audio thread
};

}  // namespace tvr
