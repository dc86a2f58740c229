#pragma once
// The waiting rules of the playback loop, apart from any clock or timer so
// they can be driven with times of our own choosing.
//
// R4: each record waits Delay minus the time its own handling took; lateness
// is not carried over.
// R3: a signed debt carries lost time over, so the records that follow wait
// less until the recording is back on schedule; the reference time is taken
// after each wait, so a wait that overran is made up too.

#include <chrono>
#include <cstdint>

namespace tvr {

// Milliseconds between two readings of a 32-bit tick counter that wraps. The
// modular difference is the true elapsed time across a wrap; a reading that
// went backwards counts as no time at all.
inline int64_t TickElapsed(uint32_t from, uint32_t to) {
  const auto diff = static_cast<int32_t>(to - from);
  return diff < 0 ? 0 : diff;
}

class TPacer {
 public:
  enum class Rule { NoCatchUp, CarryDebt };
  explicit TPacer(Rule rule) : FRule(rule) {}

  // Playback begins (R3 sets its debt to 0 and its reference time).
  void Begin(uint32_t now) {
    FDebt = 0;
    FReference = now;
  }
  // A record's handling begins (R4 measures from here).
  void RecordStarted(uint32_t now) {
    if (FRule == Rule::NoCatchUp) FReference = now;
  }
  // The record has been handled; returns how long to wait before the next.
  int64_t WaitAfter(int32_t delay, uint32_t now) {
    const int64_t elapsed = TickElapsed(FReference, now);
    if (FRule == Rule::NoCatchUp) {
      const int64_t wait = int64_t(delay) - elapsed;
      return wait > 0 ? wait : 0;
    }
    FDebt += int64_t(delay) - elapsed;
    if (FDebt > 0) {
      const int64_t wait = FDebt;
      FDebt = 0;
      return wait;
    }
    return 0;
  }
  // The wait is over (or there was none).
  void WaitDone(uint32_t now) {
    if (FRule == Rule::CarryDebt) FReference = now;
  }
  int64_t Debt() const { return FDebt; }

 private:
  Rule FRule;
  int64_t FDebt = 0;
  uint32_t FReference = 0;
};

// The system's millisecond tick counter (monotonic, wraps at 2^32).
uint32_t TickCount();

// A wait that ends when the tick counter reaches a given reading, to well
// under a millisecond. A millisecond timer fires late whenever the event loop
// is busy as it comes due (a repaint, voice), and the waiting rules lose
// that time; so the timer is set to fire a little early and the rest is
// slept on the steady clock.
class TWaitEnd {
 public:
  // The wait of ms milliseconds that starts at tick (a TickCount reading).
  void Begin(uint32_t tick, int64_t ms);
  // How long the timer that ends the wait should run, in milliseconds.
  int64_t TimerMs() const;
  // Sleeps what is left of the wait, if anything; returns at once when the
  // wait is over.
  void SleepRest() const;

 private:
  std::chrono::steady_clock::time_point FEnd;
};

}  // namespace tvr
