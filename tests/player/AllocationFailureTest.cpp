// A record whose payload or picture cannot be allocated ends the playback
// the way a damaged record does, at whatever step of the walk the memory
// runs out: no exception reaches the event loop, the message names the file
// and the record, and the controller plays the recording again afterwards.
//
// This binary's operator new fails once, on the window thread, for the first
// allocation of at least kBigAllocation bytes after the test arms it: the
// payloads and pictures of the recording are the only allocations that big.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "core/TvrWriter.h"
#include "player/TvrPlayer.h"
#include "view/ScreenView.h"

namespace {
constexpr std::size_t kBigAllocation = 8 * 1024;
constexpr std::size_t kDisarmed = static_cast<std::size_t>(-1);
thread_local std::size_t tFailFrom = kDisarmed;
thread_local int tFailures = 0;

void* Allocate(std::size_t size) {
  if (size >= tFailFrom) {
    tFailFrom = kDisarmed;
    ++tFailures;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* block = Allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

using namespace tvr;

namespace {

// Noise does not compress, so every frame's payload and picture is big.
std::vector<uint8_t> NoiseBmp(int seed) {
  QImage image(96, 64, QImage::Format_RGB888);
  std::mt19937 random(static_cast<unsigned>(seed));
  for (int y = 0; y < image.height(); ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < image.width() * 3; ++x) row[x] = static_cast<uchar>(random());
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class AllocationFailure : public ::testing::TestWithParam<TRevision> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    path = dir.filePath("big.tvr");
    TTvrWriter writer;
    std::vector<uint8_t> previous = NoiseBmp(0);
    writer.AddKeyFrame(previous, 2);
    writer.AddVoice(std::vector<uint8_t>(65 * 400, 0), 2);  // longer than a voice slice
    for (int i = 1; i < 4; ++i) {
      const std::vector<uint8_t> next = NoiseBmp(i);
      writer.AddDeltaFrame(previous, next, 2);
      previous = next;
      writer.AddVoice(std::vector<uint8_t>(65 * 10, 0), 2);
    }
    writer.AddKeyFrame(previous, 2);
    writer.SaveToFile(path.toStdString());
    records = 9;
    screen.resize(200, 150);
  }

  // Plays to the end (or the error); false if it did not end in time.
  bool PlayThrough(TTvrPlayer& player, int& ended, bool arm = false) {
    const int target = ended + 1;
    player.Play();
    if (arm) tFailFrom = kBigAllocation;
    QElapsedTimer timer;
    timer.start();
    while (ended < target && timer.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return ended >= target;
  }

  QTemporaryDir dir;
  QString path;
  int records = 0;
  TfrScreen screen;
};

TEST_P(AllocationFailure, AtEveryStepEndsThePlaybackAndPlaysAgain) {
  // Armed as the walk begins, then as each record starts: the next big
  // allocation on the window thread is the next payload read, the frame
  // decoded there (R3), or a slice of the long voice record.
  int failedSteps = 0;
  for (int armAt = -1; armAt < records; ++armAt) {
    SCOPED_TRACE(armAt);
    TTvrPlayer player(GetParam(), screen);
    int started = 0, ended = 0;
    bool arming = true;
    QStringList errors;
    QObject::connect(&player, &TTvrPlayer::RecordStarted, [&](qint64, int, int) {
      if (started++ == armAt && arming) tFailFrom = kBigAllocation;
    });
    QObject::connect(&player, &TTvrPlayer::PlaybackEnded, [&] { ++ended; });
    QObject::connect(&player, &TTvrPlayer::PlaybackError, [&](const QString& m) { errors << m; });
    player.Open(path);
    tFailures = 0;
    ASSERT_TRUE(PlayThrough(player, ended, armAt < 0));
    tFailFrom = kDisarmed;
    arming = false;
    if (tFailures > 0 && !errors.isEmpty()) {
      ++failedSteps;
      ASSERT_EQ(errors.size(), 1);
      EXPECT_TRUE(errors[0].startsWith(path + ": Not enough memory (record ")) << errors[0].toStdString();
      EXPECT_FALSE(player.Playing());
    }
    // Sound again: the whole recording plays through.
    errors.clear();
    started = 0;
    player.Stop();
    ASSERT_TRUE(PlayThrough(player, ended));
    EXPECT_TRUE(errors.isEmpty()) << errors.value(0).toStdString();
    EXPECT_EQ(started, records);
  }
  // Every step but the last reached a big allocation.
  EXPECT_GE(failedSteps, records - 1);
}

INSTANTIATE_TEST_SUITE_P(Revisions, AllocationFailure, ::testing::Values(TRevision::R4, TRevision::R3),
                         [](const auto& info) { return info.param == TRevision::R4 ? "R4" : "R3"; });

}  // namespace
