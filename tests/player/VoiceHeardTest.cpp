// The controller's voice on the real sound stack: a test sound server's null
// sink, listened to on its monitor, against the recording's own voice laid
// out on its timeline.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/TvrWriter.h"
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

INSTANTIATE_TEST_SUITE_P(Revisions, VoiceHeard, ::testing::Values(TRevision::R4, TRevision::R3),
                         [](const auto& info) { return info.param == TRevision::R4 ? "R4" : "R3"; });

}  // namespace
}  // namespace tvr
