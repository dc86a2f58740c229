#pragma once
// The voice at another speed with its pitch kept, streaming: the player
// feeds it small slices as it plays, export feeds it a recording's voice.
// Mono 16-bit samples at any rate; speeds from 0.25 to 4. At speed 1 the
// samples pass straight through, with no latency and no processing.
//
// Built on libavfilter's atempo (WSOLA; two in a chain below 0.5, the
// filter's least tempo). bench/results.md weighs it against Rubber Band and
// Sonic: cost, a test tone's pitch and the output's length at each speed,
// and how much input goes in before the first output comes out.
//
// Threads: one object is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tvr {

class TVoiceStretch {
 public:
  static constexpr double kMinSpeed = 0.25;
  static constexpr double kMaxSpeed = 4.0;

  // speed is clamped to 0.25 .. 4 (not a number: 1). Throws
  // std::runtime_error when the library cannot make its filters.
  TVoiceStretch(int sampleRate, double speed);
  ~TVoiceStretch();
  TVoiceStretch(const TVoiceStretch&) = delete;
  TVoiceStretch& operator=(const TVoiceStretch&) = delete;

  // Takes effect from the next Push (clamped as above).
  void SetSpeed(double speed);
  double Speed() const { return FSpeed; }

  // Feeds count samples; appends the stretched samples available so far to
  // out. At speed 1 that is the samples themselves (after whatever was still
  // held from another speed). Throws std::runtime_error when the library
  // fails.
  void Push(const int16_t* samples, std::size_t count, std::vector<int16_t>& out);
  // Appends what is still held inside (end of the stream).
  void Flush(std::vector<int16_t>& out);
  // Drops what is held (after a seek).
  void Reset();

  int SampleRate() const { return FSampleRate; }

 private:
  struct TGraph;
  void Drain(std::vector<int16_t>& out);

  int FSampleRate;
  double FSpeed = 1.0;
  std::unique_ptr<TGraph> FGraph;  // null at speed 1 and after Flush or Reset
};

}  // namespace tvr
