#include "player/ScreenPlayer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "core/TvrWriter.h"
#include "view/LiveHeap.h"
#include "view/WorkerSupport.h"

namespace tvr {
namespace {

using test::SamePixels;
using test::TCollectingTarget;
using test::TFrameRecord;
using test::TRecordingBuilder;

void Queue(TScreenPlayer& player, const std::vector<TFrameRecord>& records) {
  for (const TFrameRecord& record : records) player.AddFrame(record.Header, record.Payload);
}

// Gives a running worker many passes in which it could wrongly decode; the
// assertions that follow hold however long this takes.
void LetPassesGoBy() { std::this_thread::sleep_for(std::chrono::milliseconds(60)); }

void ExpectPictures(const std::vector<QImage>& shown, const std::vector<QImage>& expected) {
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    if (expected[i].isNull())
      EXPECT_TRUE(shown[i].isNull()) << "picture " << i;
    else
      EXPECT_TRUE(SamePixels(shown[i], expected[i])) << "picture " << i;
  }
}

TEST(ScreenPlayer, DecodeNextTakesTheOldestFrameOnly) {
  TRecordingBuilder recording;
  const QImage pictures[] = {recording.Key(1), recording.Delta(2), recording.Delta(3)};
  TCollectingTarget target;
  TScreenPlayer player(target);
  player.Pause();  // only DecodeNext decodes
  Queue(player, recording.Records());
  ASSERT_EQ(player.PendingCount(), 3);

  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(player.DecodeNext());
    EXPECT_EQ(player.PendingCount(), 2 - i);
    ASSERT_EQ(target.Count(), size_t(i + 1));
    EXPECT_TRUE(SamePixels(target.Images().back(), pictures[i])) << "frame " << i;
  }
  EXPECT_FALSE(player.DecodeNext());
  EXPECT_EQ(target.Count(), 3u);
}

TEST(ScreenPlayer, RunningWorkerShowsEveryQueuedFrameInOrder) {
  TRecordingBuilder recording;
  const std::vector<QImage> pictures = {recording.Key(1), recording.Delta(2), recording.Delta(3), recording.Key(4),
                                        recording.Delta(5)};
  TCollectingTarget target;
  TScreenPlayer player(target);  // runs from the start, no Start needed
  Queue(player, recording.Records());

  ASSERT_TRUE(target.WaitForCount(pictures.size()));
  EXPECT_EQ(player.PendingCount(), 0);
  ExpectPictures(target.Images(), pictures);
}

// A call made on another thread while the worker is inside the decode of the
// first frame returns only once that decode has finished; what the worker
// does afterwards shows the call took effect between frames.
struct TWaitCase {
  const char* Name;
  std::function<void(TScreenPlayer&, const TFrameRecord&)> Call;
  size_t Shown;  // pictures in the end
  int Pending;   // frames left queued in the end
};
void PrintTo(const TWaitCase& c, std::ostream* os) { *os << c.Name; }

class ScreenPlayerWaits : public ::testing::TestWithParam<TWaitCase> {};

TEST_P(ScreenPlayerWaits, ForTheDecodeInHand) {
  TRecordingBuilder recording;
  recording.Key(1);
  recording.Delta(2);
  recording.Delta(3);
  const std::vector<TFrameRecord> records = recording.Records();
  TCollectingTarget target;
  std::mutex eventsLock;
  std::vector<std::string> events;  // guarded by eventsLock
  auto note = [&](std::string event) {
    std::lock_guard lock(eventsLock);
    events.push_back(std::move(event));
  };
  std::atomic<bool> calling{false}, decodeFinished{false};
  std::thread caller;  // started inside the first decode, joined by the test
  std::optional<TScreenPlayer> player;
  target.OnPublish = [&](size_t index) {
    if (index != 0) return;
    caller = std::thread([&] {
      calling = true;
      GetParam().Call(*player, records[2]);
      note("call returned");
    });
    // Give the call every chance to get through before the decode ends.
    test::WaitUntil([&] { return calling.load(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    note("decode finished");
    decodeFinished = true;
  };
  player.emplace(target);
  player->Pause();
  Queue(*player, {records[0], records[1]});
  player->Start(TStartMode::Resume);
  ASSERT_TRUE(test::WaitUntil([&] { return decodeFinished.load(); }));
  caller.join();
  {
    std::lock_guard lock(eventsLock);
    EXPECT_EQ(events, (std::vector<std::string>{"decode finished", "call returned"}));
  }
  ASSERT_TRUE(target.WaitForCount(GetParam().Shown));
  LetPassesGoBy();
  EXPECT_EQ(target.Count(), GetParam().Shown);
  EXPECT_EQ(player->PendingCount(), GetParam().Pending);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ScreenPlayerWaits,
    ::testing::Values(
        TWaitCase{"AddFrame",
                  [](TScreenPlayer& player, const TFrameRecord& next) { player.AddFrame(next.Header, next.Payload); },
                  3, 0},
        // Paused after the first frame: the second stays queued.
        TWaitCase{"Pause", [](TScreenPlayer& player, const TFrameRecord&) { player.Pause(); }, 1, 1},
        // Starting over drops the second frame instead of decoding it.
        TWaitCase{"StartRestart", [](TScreenPlayer& player, const TFrameRecord&) { player.Start(TStartMode::Restart); },
                  1, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

// Frames queued while paused decode after the next Start: on the kept picture
// when playback resumes; dropped, with the picture emptied, when it starts
// over.
struct TStartCase {
  const char* Name;
  TStartMode Mode;
};
void PrintTo(const TStartCase& c, std::ostream* os) { *os << c.Name; }

class ScreenPlayerStart : public ::testing::TestWithParam<TStartCase> {};

TEST_P(ScreenPlayerStart, AfterPause) {
  TRecordingBuilder recording;
  const QImage p1 = recording.Key(1), p2 = recording.Delta(2);
  const QImage p3 = recording.Delta(3), p4 = recording.Delta(4);
  const QImage p5 = recording.Delta(5), p6 = recording.Key(6);
  const std::vector<TFrameRecord> records = recording.Records();
  TCollectingTarget target;
  TScreenPlayer player(target);
  player.Start(TStartMode::Restart);
  Queue(player, {records[0], records[1]});
  ASSERT_TRUE(target.WaitForCount(2));
  player.Pause();
  player.Pause();  // a state, not a count: one Start resumes
  Queue(player, {records[2], records[3]});
  LetPassesGoBy();
  EXPECT_EQ(target.Count(), 2u);
  EXPECT_EQ(player.PendingCount(), 2);

  player.Start(GetParam().Mode);
  std::vector<QImage> expected = {p1, p2};
  if (GetParam().Mode == TStartMode::Resume) {
    expected.insert(expected.end(), {p3, p4});
  } else {
    EXPECT_EQ(player.PendingCount(), 0);
    // A delta on the emptied image yields an empty picture; the next key
    // frame brings the picture back.
    Queue(player, {records[4], records[5]});
    expected.insert(expected.end(), {QImage(), p6});
  }
  ASSERT_TRUE(target.WaitForCount(expected.size()));
  EXPECT_EQ(player.PendingCount(), 0);
  ExpectPictures(target.Images(), expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScreenPlayerStart,
                         ::testing::Values(TStartCase{"Resume", TStartMode::Resume},
                                           TStartCase{"Restart", TStartMode::Restart}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A frame that fails is dropped, the deltas after it are skipped, and the
// next key frame shows; the worker keeps running.
struct TCorruptCase {
  const char* Name;
  std::function<void(TRecordingBuilder&)> AddBadFrame;
};
void PrintTo(const TCorruptCase& c, std::ostream* os) { *os << c.Name; }

class ScreenPlayerCorrupt : public ::testing::TestWithParam<TCorruptCase> {};

TEST_P(ScreenPlayerCorrupt, FrameIsSkippedUntilTheNextKeyFrame) {
  TRecordingBuilder recording;
  const QImage p1 = recording.Key(1), p2 = recording.Delta(2);
  GetParam().AddBadFrame(recording);
  recording.Delta(3);
  const QImage p4 = recording.Key(4), p5 = recording.Delta(5);
  TCollectingTarget target;
  TScreenPlayer player(target);
  player.Start(TStartMode::Restart);
  Queue(player, recording.Records());

  ASSERT_TRUE(target.WaitForCount(4));
  ASSERT_TRUE(test::WaitUntil([&] { return player.PendingCount() == 0; }));
  ExpectPictures(target.Images(), {p1, p2, p4, p5});
}

const std::vector<uint8_t> kNotZlib = {0x01, 0x02, 0x03, 0x04, 0x05};

INSTANTIATE_TEST_SUITE_P(
    Faults, ScreenPlayerCorrupt,
    ::testing::Values(TCorruptCase{"DeltaNotZlib", [](TRecordingBuilder& r) { r.Raw(rkDeltaFrame, kNotZlib); }},
                      TCorruptCase{"KeyFrameNotZlib", [](TRecordingBuilder& r) { r.Raw(rkKeyFrame, kNotZlib); }},
                      TCorruptCase{"KeyFrameNotBmp",
                                   [](TRecordingBuilder& r) {
                                     r.Raw(rkKeyFrame, ZlibCompress(std::vector<uint8_t>(300, 'x')));
                                   }},
                      TCorruptCase{"DeltaBreakingBmpHeader",
                                   [](TRecordingBuilder& r) {
                                     r.DeltaOverwritingStart({'X', 'X'});
                                   }}),
    [](const auto& info) { return std::string(info.param.Name); });

// Whatever is queued at shutdown is released with the worker.
struct TShutdownCase {
  const char* Name;
  bool Running;  // else paused at shutdown
};
void PrintTo(const TShutdownCase& c, std::ostream* os) { *os << c.Name; }

class ScreenPlayerShutdown : public ::testing::TestWithParam<TShutdownCase> {};

TEST_P(ScreenPlayerShutdown, ReleasesQueuedFrames) {
  TRecordingBuilder recording({320, 200});
  for (int seed = 1; seed <= 40; ++seed) seed % 10 == 1 ? recording.Key(seed) : recording.Delta(seed);
  const std::vector<TFrameRecord> records = recording.Records();
  TCollectingTarget target;
  target.Keep = false;
  {
    // Once, unmeasured: the first thread and the first picture set up
    // process-wide state that stays.
    TScreenPlayer warmUp(target);
    warmUp.Pause();
    warmUp.AddFrame(records[0].Header, records[0].Payload);
    warmUp.DecodeNext();
  }

  const int64_t before = test::LiveHeapBytes();
  {
    TScreenPlayer player(target);
    player.Pause();
    Queue(player, records);
    EXPECT_EQ(player.PendingCount(), 40);
    int64_t queuedBytes = 0;
    for (const TFrameRecord& record : records) queuedBytes += static_cast<int64_t>(record.Payload.size());
    EXPECT_GE(test::LiveHeapBytes() - before, queuedBytes);  // the count sees the queue
    if (GetParam().Running) player.Start(TStartMode::Resume);
  }
  EXPECT_EQ(test::LiveHeapBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(States, ScreenPlayerShutdown,
                         ::testing::Values(TShutdownCase{"Paused", false}, TShutdownCase{"Running", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tvr
