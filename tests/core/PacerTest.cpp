#include <gtest/gtest.h>

#include <vector>

#include "core/Pacer.h"

using namespace tvr;

namespace {

// One record of a walk: how long its handling took, its Delay, how much the
// wait overran (a timer is never exact), and the wait the rule must give.
struct TStep {
  int32_t delay;
  uint32_t handling;
  uint32_t overrun;
  int64_t expectedWait;
};

struct TWalk {
  const char* name;
  TPacer::Rule rule;
  uint32_t start;  // tick count when playback begins
  std::vector<TStep> steps;
};

class PacerWalk : public ::testing::TestWithParam<TWalk> {};

TEST_P(PacerWalk, WaitsAsTheRuleSays) {
  const TWalk& walk = GetParam();
  TPacer pacer(walk.rule);
  uint32_t now = walk.start;
  pacer.Begin(now);
  for (size_t i = 0; i < walk.steps.size(); ++i) {
    const TStep& s = walk.steps[i];
    pacer.RecordStarted(now);
    now += s.handling;
    const int64_t wait = pacer.WaitAfter(s.delay, now);
    EXPECT_EQ(wait, s.expectedWait) << "record " << i;
    if (walk.rule == TPacer::Rule::CarryDebt && s.delay >= 0) {
      EXPECT_LE(wait, s.delay) << "a single wait is never longer than one record's Delay";
    }
    now += static_cast<uint32_t>(wait) + s.overrun;
    pacer.WaitDone(now);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PacerWalk,
    ::testing::Values(
        TWalk{"R4OnTime", TPacer::Rule::NoCatchUp, 1000, {{100, 10, 0, 90}, {40, 0, 0, 40}, {0, 0, 0, 0}}},
        // A slow record gets no wait, and the next one does not make up for it.
        TWalk{"R4SlowRecordNoCatchUp", TPacer::Rule::NoCatchUp, 1000, {{100, 150, 0, 0}, {100, 10, 0, 90}}},
        // An overrun wait is not made up either.
        TWalk{"R4OverrunNotCarried", TPacer::Rule::NoCatchUp, 1000, {{100, 0, 30, 100}, {100, 0, 0, 100}}},
        TWalk{"R4NegativeDelay", TPacer::Rule::NoCatchUp, 1000, {{-50, 0, 0, 0}, {100, 0, 0, 100}}},
        // The tick counter wraps during the record: 26 ms passed, not 0.
        TWalk{"R4WrappedTicks", TPacer::Rule::NoCatchUp, 0xFFFFFFF0u, {{100, 26, 0, 74}}},
        TWalk{"R3OnTime", TPacer::Rule::CarryDebt, 1000, {{100, 10, 0, 90}, {100, 0, 0, 100}}},
        // 50 ms lost on the first record are taken from the waits that follow.
        TWalk{"R3SlowRecordCaughtUp",
              TPacer::Rule::CarryDebt,
              1000,
              {{100, 150, 0, 0}, {100, 10, 0, 40}, {100, 5, 0, 95}}},
        // The reference time is taken after the wait, so only handling time
        // is made up, not a wait that overran.
        TWalk{"R3OverrunNotCarried", TPacer::Rule::CarryDebt, 1000, {{100, 0, 20, 100}, {100, 0, 0, 100}}},
        TWalk{"R3NegativeDelayShortensLater",
              TPacer::Rule::CarryDebt,
              1000,
              {{-30, 0, 0, 0}, {100, 0, 0, 70}, {100, 0, 0, 100}}},
        TWalk{"R3WrappedTicks", TPacer::Rule::CarryDebt, 0xFFFFFFFAu, {{100, 20, 0, 80}, {100, 0, 0, 100}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A wait ends on the tick it is due, never before, whether the timer that
// leads up to it fires on time, at once or late; the timer itself is never
// set past the end.
TEST(WaitEnd, EndsOnTheTickItIsDue) {
  for (int64_t ms : {0, 1, 3, 25}) {
    TWaitEnd wait;
    const uint32_t tick = TickCount();
    wait.Begin(tick, ms);
    EXPECT_LE(wait.TimerMs(), ms);
    wait.SleepRest();
    EXPECT_GE(TickElapsed(tick, TickCount()), ms) << ms << " ms";
    // Over: nothing more to sleep, no timer.
    EXPECT_EQ(wait.TimerMs(), 0);
  }
}

TEST(TickElapsed, WrapsAndNeverGoesNegative) {
  EXPECT_EQ(TickElapsed(10, 25), 15);
  EXPECT_EQ(TickElapsed(0xFFFFFFFFu, 4), 5);
  EXPECT_EQ(TickElapsed(25, 10), 0);
}

}  // namespace
