// The rule of the periodic flush: only voice heard more than the bound after
// it was due is cut, from the front of each late buffer, so that what
// follows is on time.

#include <gtest/gtest.h>

#include <vector>

#include "voiceout/QueuedVoice.h"

namespace tvr {
namespace {

constexpr int kRate = 8000;
constexpr int64_t kBoundUs = 100000;
constexpr int64_t kAllowanceUs = 400000;

struct TWrite {
  std::size_t Samples;
  int64_t AtMs;
  bool Continued = false;  // a slice going on from the buffer before it
};

struct TCutCase {
  const char* What;
  std::vector<TWrite> Writes;  // tags 1, 2, 3 … in order
  int64_t CutAtMs;
  int64_t Heard;
  std::vector<uintptr_t> Done;  // buffers over after the cut
  std::size_t Kept;             // samples left to hear
};

class QueuedVoiceCut : public ::testing::TestWithParam<TCutCase> {};

TEST_P(QueuedVoiceCut, CutsOnlyWhatIsLate) {
  const TCutCase& c = GetParam();
  TQueuedVoice queue(kRate, kAllowanceUs);
  std::size_t total = 0;
  for (std::size_t i = 0; i < c.Writes.size(); ++i) {
    const std::vector<int16_t> samples(c.Writes[i].Samples, int16_t(i + 1));
    queue.Add(uintptr_t(i + 1), samples.data(), samples.size(), c.Writes[i].AtMs * 1000, c.Writes[i].Continued);
    total += samples.size();
  }
  const TQueuedVoice::TCut cut = queue.CutLate(c.Heard, c.CutAtMs * 1000, kBoundUs);
  EXPECT_EQ(cut.Done, c.Done);
  if (!cut.Cut) {
    EXPECT_EQ(c.Kept, total - std::size_t(c.Heard)) << "nothing cut: everything not heard stays";
    return;
  }
  EXPECT_EQ(queue.Kept().size(), c.Kept);
  EXPECT_EQ(queue.End(), int64_t(c.Kept));
  // What was heard before the cut still counts; what was cut never does.
  EXPECT_EQ(queue.VoicePlayed(0), uint64_t(c.Heard));
  EXPECT_EQ(queue.VoicePlayed(int64_t(c.Kept)), uint64_t(c.Heard) + c.Kept);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueuedVoiceCut,
    ::testing::Values(
        TCutCase{"on time: heard as it comes", {{4000, 0}, {4000, 500}}, 600, 4800, {}, 3200},
        TCutCase{"ahead of time: slices handed over early",
                 {{8000, 0}, {8000, 0, true}, {8000, 0, true}},
                 500,
                 4000,
                 {},
                 20000},
        TCutCase{"late by the bound exactly stays", {{8000, 0}}, 100, 0, {}, 8000},
        TCutCase{"a stalled stream loses what is late of its buffer", {{8000, 0}}, 500, 0, {}, 4000},
        TCutCase{"a buffer later than its length goes whole", {{800, 0}}, 300, 0, {1}, 0},
        TCutCase{"a backlog: late buffers go, the tail is kept on time",
                 {{4000, 0}, {4000, 0, true}, {4000, 0, true}},
                 1200,
                 2000,
                 {1, 2},
                 2400},
        TCutCase{
            "a new record behind a late one: both brought to time", {{8000, 0}, {8000, 1000}}, 1150, 7200, {1}, 6800}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(QueuedVoice, ResetAndPlayedCountTheHeardSamplesOnly) {
  TQueuedVoice queue(kRate, kAllowanceUs);
  const std::vector<int16_t> samples(800, 7);
  queue.Add(1, samples.data(), samples.size(), 0);
  queue.Add(2, samples.data(), samples.size(), 0, true);
  queue.Add(3, samples.data(), samples.size(), 0, true);
  EXPECT_EQ(queue.TakePlayed(799), std::vector<uintptr_t>{});
  EXPECT_EQ(queue.TakePlayed(1500), std::vector<uintptr_t>{1});
  EXPECT_EQ(queue.VoicePlayed(1500), 1500u);
  EXPECT_TRUE(queue.Contains(2));
  EXPECT_EQ(queue.TakeAll(1500), (std::vector<uintptr_t>{2, 3}));
  EXPECT_TRUE(queue.Empty());
  EXPECT_EQ(queue.End(), 0);
  // After a reset the next buffer is due when it is written, not behind the
  // ones that were cut.
  queue.Add(4, samples.data(), samples.size(), 0);
  EXPECT_FALSE(queue.CutLate(0, 50000, kBoundUs).Cut);
  EXPECT_EQ(queue.VoicePlayed(400), 1900u);
}

}  // namespace
}  // namespace tvr
