#pragma once
// What has been written to the sound server and not yet heard: each buffer's
// samples, where they stand in the server's stream, and when they were due.
//
// A buffer is due when it is written (or at the time it was handed over for,
// when it came ahead of time), or when the buffer before it has been played
// out if that is later, by at most a set allowance: a record handed
// over while the one before it still plays waits its turn rather than lose
// words (a program catching up after a stall hands several at once), but
// never more than that behind its pictures. A slice of a long record goes on
// from the one before it and is due when that one has played out, however
// early it was handed over. The samples are kept until heard, so that a cut
// of late voice can write back what it keeps.
//
// No locking of its own: the sound output keeps it under its server lock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace tvr {

class TQueuedVoice {
 public:
  // allowanceUs: how far behind the voice before it a buffer may be due.
  TQueuedVoice(int sampleRate, int64_t allowanceUs) : FRate(sampleRate), FAllowanceUs(allowanceUs) {}

  // Queues a buffer written at nowUs (steady clock, microseconds); its
  // samples follow the last buffer's in the stream after lead samples of
  // silence. continued: it goes on from the last buffer. dueUs: when it is
  // due, for a buffer handed over ahead of time (0: when written). Returns
  // the stream position of its first sample.
  int64_t Add(uintptr_t tag, const int16_t* samples, std::size_t count, int64_t nowUs, bool continued = false,
              int64_t lead = 0, int64_t dueUs = 0);

  // Tags of the buffers heard to their end once the stream has been heard up
  // to heard, in the order they were added.
  std::vector<uintptr_t> TakePlayed(int64_t heard);
  // Every tag still queued, in order; the stream starts again from 0.
  std::vector<uintptr_t> TakeAll(int64_t heard);

  // The late cut. With the stream heard up to heard at nowUs, drops every
  // sample that would be heard more than boundUs after it was due, buffer by
  // buffer from the oldest: a late buffer loses as many samples from its
  // front as it is late, so that what follows is on time. When anything was
  // dropped, Done has the tags of the buffers that are over (heard or cut to
  // nothing), in order, Kept() the samples left to hear, and the stream
  // starts again with them after lead samples of silence. The silence
  // between buffers placed ahead of time is kept.
  struct TCut {
    bool Cut = false;
    std::vector<uintptr_t> Done;
    int64_t SamplesDropped = 0;
  };
  TCut CutLate(int64_t heard, int64_t nowUs, int64_t boundUs, int64_t lead = 0);
  // After a cut: the samples still to hear, in order, with the silence
  // between them, from stream position lead.
  std::vector<int16_t> Kept() const;

  bool Contains(uintptr_t tag) const;
  bool Empty() const { return FBuffers.empty(); }
  // Nothing queued is left to hear once the stream has been heard up to
  // heard: the stream has run dry.
  bool Idle(int64_t heard) const { return End() <= heard; }
  // Stream position after the last sample written.
  int64_t End() const { return FBuffers.empty() ? FBase : FBuffers.back().End(); }
  // Voice samples heard since the queue was made, once the stream has been
  // heard up to heard.
  uint64_t VoicePlayed(int64_t heard) const;

 private:
  struct TBuffer {
    uintptr_t Tag = 0;
    std::vector<int16_t> Samples;
    int64_t Start = 0;  // stream position of Samples[0]
    int64_t DueUs = 0;  // when Samples[0] was due to be heard
    int64_t End() const { return Start + int64_t(Samples.size()); }
  };
  int64_t UsOf(int64_t samples) const { return samples * 1000000 / FRate; }
  int64_t SamplesOf(int64_t us) const { return us * FRate / 1000000; }

  const int FRate;
  const int64_t FAllowanceUs;
  std::deque<TBuffer> FBuffers;
  int64_t FBase = 0;        // stream position where the next buffer starts when none is queued
  int64_t FLastDueEnd = 0;  // when the last buffer added is due to have been heard
  int64_t FCutLead = 0;     // where the stream begins after the last cut
  uint64_t FVoiceDone = 0;  // samples of buffers heard or cut, not counting those queued
};

}  // namespace tvr
