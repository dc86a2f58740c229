#include "core/Pacer.h"

#include <chrono>
#include <thread>

namespace tvr {

namespace {
using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How much earlier than the wait's end its timer fires: more than an event
// loop's usual turn, so the last stretch is slept precisely.
constexpr int64_t kTimerLeadMs = 12;
constexpr std::chrono::microseconds kAwakeLast{500};

uint32_t TickOf(TClock::time_point at) {
  return static_cast<uint32_t>(std::chrono::duration_cast<milliseconds>(at.time_since_epoch()).count());
}
}  // namespace

uint32_t TickCount() { return TickOf(TClock::now()); }

void TWaitEnd::Begin(uint32_t tick, int64_t ms) {
  // The tick counter is the steady clock's milliseconds, so the wait ends at
  // the start of tick + ms on that clock.
  const TClock::time_point now = TClock::now();
  const auto nowMs = std::chrono::floor<milliseconds>(now.time_since_epoch());
  const int64_t sinceTick = static_cast<int32_t>(TickOf(now) - tick);
  FEnd = TClock::time_point(nowMs + milliseconds(ms - sinceTick));
}

int64_t TWaitEnd::TimerMs() const {
  const auto left = std::chrono::duration_cast<milliseconds>(FEnd - TClock::now()).count();
  return left > kTimerLeadMs ? left - kTimerLeadMs : 0;
}

void TWaitEnd::SleepRest() const {
  // A sleeping thread wakes up to a millisecond late on a busy machine, so
  // the last stretch is spent awake; without yielding, which on a busy
  // machine gives the core away for a whole scheduler tick.
  const TClock::time_point wake = FEnd - kAwakeLast;
  if (TClock::now() < wake) std::this_thread::sleep_until(wake);
  while (TClock::now() < FEnd) {
  }
}

}  // namespace tvr
