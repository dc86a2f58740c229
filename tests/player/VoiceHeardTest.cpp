// The controller's voice on the real sound stack: a test sound server's null
// sink, listened to on its monitor, against the recording's own voice laid
// out on its timeline.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/TvrWriter.h"
#include "player/ScreenTarget.h"
#include "testkit/BmpBuild.h"
#include "player/TvrPlayer.h"
#include "view/ScreenView.h"
#include "voice/AudioFiles.h"
#include "voice/EventWait.h"
#include "voice/MonitorCapture.h"
#include "voice/SignalMath.h"
#include "voice/SoundServer.h"
#include "voicedec/VoiceDecoder.h"
#include "voiceout/VoicePlayer.h"

namespace tvr {
namespace {

using test::TMonitorCapture;
using test::TSoundServer;

using test::WaitUntil;

// Voice records of blocksPerRecord GSM blocks, each waiting delayMs, and the
// voice as it should sound: every record decoded at its start time.
struct TVoiceRecording {
  std::string Path;
  std::vector<int16_t> Heard;
};

TVoiceRecording MakeRecording(const std::string& path, const std::vector<uint8_t>& gsm, std::size_t blocksPerRecord,
                              std::size_t records, int delayMs) {
  TTvrWriter writer;
  TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
  TVoiceRecording recording{path, {}};
  const std::size_t bytes = blocksPerRecord * 65;
  for (std::size_t r = 0; r < records && (r + 1) * bytes <= gsm.size(); ++r) {
    const std::vector<uint8_t> payload(gsm.begin() + std::ptrdiff_t(r * bytes),
                                       gsm.begin() + std::ptrdiff_t((r + 1) * bytes));
    writer.AddVoice(payload, delayMs);
    std::vector<int16_t> samples;
    decoder.Decode(payload.data(), payload.size(), samples);
    const std::size_t start = r * std::size_t(delayMs) * 8;
    recording.Heard.resize(std::max(recording.Heard.size(), start + samples.size()));
    std::copy(samples.begin(), samples.end(), recording.Heard.begin() + std::ptrdiff_t(start));
  }
  writer.SaveToFile(path);
  return recording;
}

class VoiceHeard : public ::testing::TestWithParam<TRevision> {
 protected:
  static void SetUpTestSuite() {
    TSoundServer::Instance();
    Dir = test::MakeTempDir();
    test::MakeSpeech(Dir + "/speech.wav");
    test::RunCommand("sox " + Dir + "/speech.wav -r 8000 -c 1 -e gsm-full-rate " + Dir + "/speech-gsm.wav");
    Gsm = test::WavChunk(Dir + "/speech-gsm.wav", "data");
    Gsm.resize(Gsm.size() / 65 * 65);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Dir); }

  void SetUp() override {
    Player = std::make_unique<TTvrPlayer>(GetParam(), Screen);
    QObject::connect(Player.get(), &TTvrPlayer::PlaybackEnded, [this] { ++Ended; });
    QObject::connect(Player.get(), &TTvrPlayer::RecordStarted, [this](qint64, int, int) { ++Started; });
  }
  void TearDown() override { Player.reset(); }

  static inline std::string Dir;
  static inline std::vector<uint8_t> Gsm;
  TfrScreen Screen;
  std::unique_ptr<TTvrPlayer> Player;
  int Ended = 0;
  int Started = 0;
};

// Records of nine blocks every 400 ms: 40 ms of silence between them, and the
// revision's flushes every few records.
TEST_P(VoiceHeard, RecordsAreHeardInOrderWithoutGapsOfTheirOwn) {
  const TVoiceRecording recording = MakeRecording(Dir + "/spaced.tvr", Gsm, 9, 24, 400);
  TMonitorCapture capture(TSoundServer::SinkName());
  capture.Start();
  Player->Open(QString::fromStdString(recording.Path));
  Player->Play();
  WaitUntil([&] { return Ended == 1; });
  capture.WaitForMore(4000);
  Player->Close();
  const test::TVoiceHeard heard = test::HearVoice(capture.Stop(), recording.Heard);

  ASSERT_GE(heard.Voiced, 100u);
  // A flush drops what the sink held of the record before it; nothing else
  // goes missing.
  EXPECT_GE(heard.Heard * 100, heard.Voiced * 90);
  EXPECT_TRUE(heard.InOrder);
  EXPECT_LE(heard.LongestGapMs, heard.OwnLongestGapMs + 150);
}

// Records of two seconds every 200 ms: when the walk ends most of the voice
// is still queued.
TEST_P(VoiceHeard, TheEndOfTheFileIsHeardToTheLastWordAndPauseCutsAtOnce) {
  const TVoiceRecording recording = MakeRecording(Dir + "/piled.tvr", Gsm, 50, 3, 200);
  std::vector<int16_t> queued;  // the records back to back, as the device plays them
  {
    TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
    decoder.Decode(Gsm.data(), 3 * 50 * 65, queued);
  }
  Player->Open(QString::fromStdString(recording.Path));

  TMonitorCapture toEnd(TSoundServer::SinkName());
  toEnd.Start();
  Player->Play();
  WaitUntil([&] { return Ended == 1; });
  if (GetParam() == TRevision::R4) {
    EXPECT_TRUE(Player->Voice().Opened()) << "the device stays open while the voice plays out";
    WaitUntil([&] { return !Player->Voice().Opened(); });
  } else {
    WaitUntil([&] { return TVoicePlayer::BuffersInFlight() == 0; });
  }
  toEnd.WaitForMore(2000);
  const test::TVoiceHeard whole = test::HearVoice(toEnd.Stop(), queued);
  EXPECT_GE(whole.Heard * 100, whole.Voiced * 95);
  EXPECT_TRUE(whole.LastHeard);

  TMonitorCapture paused(TSoundServer::SinkName());
  paused.Start();
  Player->Play();
  WaitUntil([&] { return Started == 5; });  // the second record of this playback
  Player->Pause();
  WaitUntil([&] { return Ended == 2; });
  paused.WaitForMore(40000);
  const test::TVoiceHeard cut = test::HearVoice(paused.Stop(), queued);
  if (GetParam() == TRevision::R4) {
    EXPECT_FALSE(Player->Voice().Opened());
    // Two waits of 200 ms and what the sink held: well under a second.
    EXPECT_LE(cut.Heard, 16u);
  } else {
    // R3's device stays open: the two records handed over play on.
    EXPECT_GE(cut.Heard * 100, cut.Voiced * 60);
  }
}

// The server killed mid-play: the controller says so and the walk goes on;
// once a server is back the voice comes back by itself, from the moment on
// screen rather than where it stopped.
TEST_P(VoiceHeard, AServerKilledMidPlayIsSaidAndTheVoiceComesBackAtTheMomentOnScreen) {
  std::vector<uint8_t> twice = Gsm;  // the speech said twice: 12.8 s
  twice.insert(twice.end(), Gsm.begin(), Gsm.end());
  const TVoiceRecording recording = MakeRecording(Dir + "/killed.tvr", twice, 10, 32, 400);
  std::vector<QString> notices;
  QElapsedTimer back;
  int64_t backMs = -1;  // from the server's start to the player's word of it
  QObject::connect(Player.get(), &TTvrPlayer::SoundProblem, [&](const QString& message) {
    notices.push_back(message);
    if (message.isEmpty()) backMs = back.elapsed();
  });
  // Someone listening keeps the null sink's latency short, as a real
  // device's is: without, it plays in blocks of seconds.
  auto listener = std::make_unique<TMonitorCapture>(TSoundServer::SinkName());
  listener->Start();
  Player->Open(QString::fromStdString(recording.Path));
  Player->Play();
  WaitUntil([&] { return Started >= 4; });
  TSoundServer::Instance().Kill();
  listener.reset();
  WaitUntil([&] { return !notices.empty(); });
  EXPECT_EQ(notices.front().toStdString(), "No sound: the sound server is not running");
  EXPECT_FALSE(Player->SoundHeard());
  const int startedWhenGone = Started;
  WaitUntil([&] { return Started >= startedWhenGone + 3; });  // the walk goes on
  EXPECT_EQ(Ended, 0);

  TSoundServer::Instance().Launch();
  back.start();
  WaitUntil([&] { return notices.size() == 2; });
  EXPECT_TRUE(notices.back().isEmpty());
  std::printf("the player heard of the server %lld ms after it came up\n", static_cast<long long>(backMs));
  // A new null sink takes about two seconds to run; what came due meanwhile
  // is late, and the flush cuts it. Listened to after that.
  TMonitorCapture capture(TSoundServer::SinkName());
  capture.Start();
  capture.WaitForMore(16000);
  const int64_t at = Player->Position();
  const std::size_t from = capture.Captured();
  capture.WaitForMore(16000);  // 2 s
  Player->Close();
  std::vector<int16_t> captured = capture.Stop();
  captured.erase(captured.begin(), captured.begin() + std::ptrdiff_t(std::min(from, captured.size())));
  // What is heard is the voice of the moment on screen, not of where it
  // stopped.
  ASSERT_LT(std::size_t(at) * 8 + 16000, recording.Heard.size()) << at;
  const std::vector<int16_t> expected(recording.Heard.begin() + std::ptrdiff_t(at * 8),
                                      recording.Heard.begin() + std::ptrdiff_t(at * 8 + 16000));
  const test::TVoiceHeard heard = test::HearVoice(captured, expected);
  const std::ptrdiff_t lag = test::BestLag(captured, expected);
  std::printf("heard %zu of %zu voiced segments of the 2 s from the moment on screen, %.0f ms off it\n", heard.Heard,
              heard.Voiced, double(lag) / 8.0);
  ASSERT_GE(heard.Voiced, 10u);
  EXPECT_GE(heard.Heard * 100, heard.Voiced * 80);
  EXPECT_TRUE(heard.InOrder);
  EXPECT_LT(std::abs(lag), 4000) << "the voice is within half a second of the pictures";
}

// Voice in records of 400 ms (ten blocks) between frames 50 to 150 ms apart,
// with the window thread and the decoding worker held up 600 ms at a time:
// the voice, handed over ahead of the walk, is heard whole.
class TStallingScreen : public TScreenTarget, public TImageTarget {
 public:
  explicit TStallingScreen(TScreenTarget& inner) : FInner(inner) {}
  TImageTarget& Image() override { return *this; }
  void FrameResize() override { FInner.FrameResize(); }
  void Publish(QImage image) override {
    // Every eighth picture holds up whoever publishes it (R4: the worker).
    if (++FPictures % 8 == 0) QThread::msleep(600);
    FInner.Image().Publish(std::move(image));
  }

 private:
  TScreenTarget& FInner;
  std::atomic<int> FPictures{0};
};

TEST_P(VoiceHeard, VoiceBetweenFramesIsHeardWholeWhileTheWalkStalls) {
  TTvrWriter writer;
  TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
  std::vector<int16_t> expected;
  const std::size_t bytes = 10 * 65;
  const int frameWaits[] = {50, 150, 100};  // 300 ms of frames after each record's 100
  for (std::size_t r = 0; r < 20 && (r + 1) * bytes <= Gsm.size(); ++r) {
    const std::vector<uint8_t> payload(Gsm.begin() + std::ptrdiff_t(r * bytes),
                                       Gsm.begin() + std::ptrdiff_t((r + 1) * bytes));
    writer.AddVoice(payload, 100);
    std::vector<int16_t> samples;
    decoder.Decode(payload.data(), payload.size(), samples);
    expected.resize(r * 3200);
    expected.insert(expected.end(), samples.begin(), samples.end());
    for (const int wait : frameWaits) {
      const uint8_t shade = uint8_t(r * 11 + std::size_t(wait));
      writer.AddKeyFrame(
          test::MakeBmp(test::TBmpLayout{.Width = 64, .Height = 48}, std::vector<uint8_t>(64 * 3 * 48, shade)), wait);
    }
  }
  const std::string path = Dir + "/between-frames.tvr";
  writer.SaveToFile(path);

  TStallingScreen stalling(Screen);
  Player.reset();
  TTvrPlayer player(GetParam(), stalling);
  int ended = 0;
  QObject::connect(&player, &TTvrPlayer::PlaybackEnded, [&] { ++ended; });
  QTimer stall;  // the window thread
  QObject::connect(&stall, &QTimer::timeout, [] { QThread::msleep(600); });
  stall.start(1500);
  TMonitorCapture capture(TSoundServer::SinkName());
  capture.Start();
  player.Open(QString::fromStdString(path));
  player.Play();
  WaitUntil([&] { return ended == 1; });
  WaitUntil([&] { return TVoicePlayer::BuffersInFlight() == 0; });
  capture.WaitForMore(4000);
  stall.stop();
  player.Close();
  const test::TVoiceHeard heard = test::HearVoice(capture.Stop(), expected);
  std::printf("%zu of %zu voiced segments heard, longest gap %.0f ms (the voice's own %.0f ms)\n", heard.Heard,
              heard.Voiced, heard.LongestGapMs, heard.OwnLongestGapMs);
  ASSERT_GE(heard.Voiced, 60u);
  // When the voice waited for the walk, a fifth to a quarter of it was
  // heard under these stalls. Beside the tests and a compile on two cores R3 has lost up to
  // 4 of 111 segments (its window thread, stalled here, also takes the
  // pictures); the bound keeps room for that and none for the old fault.
  EXPECT_GE(heard.Heard * 100, heard.Voiced * 93);
  EXPECT_TRUE(heard.InOrder);
}

INSTANTIATE_TEST_SUITE_P(Revisions, VoiceHeard, ::testing::Values(TRevision::R4, TRevision::R3),
                         [](const auto& info) { return info.param == TRevision::R4 ? "R4" : "R3"; });

// Without a sound server at all (a bogus PULSE_SERVER, in a child process):
// the notice comes at once and the pictures play.
TEST(VoiceHeardNoServer, DISABLED_Child) {
  const std::string dir = test::MakeTempDir();
  const TVoiceRecording recording =
      MakeRecording(dir + "/silent.tvr", std::vector<uint8_t>(65 * 10 * 5, 0x11), 10, 5, 100);
  for (const TRevision revision : {TRevision::R4, TRevision::R3}) {
    TfrScreen screen;
    TTvrPlayer player(revision, screen);
    std::vector<QString> notices;
    int ended = 0;
    QObject::connect(&player, &TTvrPlayer::SoundProblem, [&](const QString& message) { notices.push_back(message); });
    QObject::connect(&player, &TTvrPlayer::PlaybackEnded, [&] { ++ended; });
    player.Open(QString::fromStdString(recording.Path));
    player.Play();
    WaitUntil([&] { return !notices.empty(); });
    EXPECT_EQ(notices.front().toStdString(), "No sound: the sound server is not running");
    WaitUntil([&] { return ended == 1; });
    EXPECT_EQ(notices.size(), 1u);
  }
  std::filesystem::remove_all(dir);
}

TEST(VoiceHeardNoServer, SaysSoAtOnceAndPlays) {
  for (const char* server : {"unix:/nonexistent/native", "tcp:127.0.0.1:1", "bogus::"}) {
    SCOPED_TRACE(server);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromLatin1(server));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=VoiceHeardNoServer.DISABLED_Child")});
    ASSERT_TRUE(child.waitForFinished(120000)) << "the child hangs";
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace tvr
