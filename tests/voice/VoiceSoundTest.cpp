// The voice on a real sound stack: our wave-output layer and the voice
// player on Qt Multimedia, playing into a PulseAudio null sink whose monitor
// parec records. The test process has a sound server of its own (see
// SoundServer.h).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/TvrWriter.h"
#include "core/RecordWalker.h"
#include "voice/AudioFiles.h"
#include "voiceout/MessageWindow.h"
#include "voice/EventWait.h"
#include "voice/MonitorCapture.h"
#include "voice/SignalMath.h"
#include "voice/SoundServer.h"
#include "voicedec/VoiceDecoder.h"
#include "voiceout/VoicePlayer.h"
#include "voiceout/WaveOut.h"

namespace tvr {
namespace {

using test::RunCommand;
using test::TMonitorCapture;
using test::TSoundServer;

using test::WaitUntil;

std::vector<uint8_t> GsmBlocks(const std::string& wav) {
  std::vector<uint8_t> data = test::WavChunk(wav, "data");
  data.resize(data.size() / 65 * 65);
  return data;
}

std::vector<int16_t> Decode(const std::vector<std::vector<uint8_t>>& payloads) {
  TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
  std::vector<int16_t> samples;
  for (const auto& payload : payloads) decoder.Decode(payload.data(), payload.size(), samples);
  return samples;
}

struct TNotice {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  QThread* Thread = nullptr;
  uint64_t Position = 0;  // the device's position when the notice was handled
};

class VoiceSound : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    TSoundServer::Instance();
    Dir = test::MakeTempDir();
    test::MakeSpeech(Dir + "/speech.wav");
    RunCommand("sox " + Dir + "/speech.wav -r 8000 -c 1 -e gsm-full-rate " + Dir + "/speech-gsm.wav");
    RunCommand("sox -n -r 8000 -c 1 -e gsm-full-rate " + Dir + "/tone-gsm.wav synth 10 sine 440 vol 0.5");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Dir); }

  void SetUp() override {
    Window = std::make_unique<TMessageWindow>([this](TMessage& message) {
      if (message.Msg == kMmWomSound) {
        Sounds.push_back(message.LParam);
        return;
      }
      uint64_t position = 0;
      SystemWaveOut().GetPosition(Handle, position);
      Notices.push_back({message.Msg, message.WParam, message.LParam, QThread::currentThread(), position});
    });
  }

  void TearDown() override {
    if (Handle) SystemWaveOut().Close(Handle);
    Window->DeliverPending();
  }

  // Payloads of blocksPerBuffer blocks, as headers ready to prepare.
  void MakeBuffers(const std::vector<uint8_t>& blocks, std::size_t blocksPerBuffer) {
    for (std::size_t at = 0; at < blocks.size(); at += blocksPerBuffer * 65) {
      Payloads.emplace_back(blocks.begin() + at, blocks.begin() + std::min(at + blocksPerBuffer * 65, blocks.size()));
    }
    Headers.resize(Payloads.size());
    for (std::size_t i = 0; i < Payloads.size(); ++i) {
      Headers[i].Data = Payloads[i].data();
      Headers[i].BufferLength = uint32_t(Payloads[i].size());
      Headers[i].BytesRecorded = Headers[i].BufferLength;
    }
  }

  void WriteAll() {
    for (TWaveHeader& header : Headers) {
      ASSERT_EQ(SystemWaveOut().PrepareHeader(Handle, &header), kWaveOk);
      ASSERT_EQ(SystemWaveOut().Write(Handle, &header), kWaveOk);
    }
  }

  int OpenGsm() {
    return SystemWaveOut().Open(Handle, 0, BuildWaveFormatBlock(VoiceFormat(TSelectCodec::GSM610)), Window.get());
  }

  static inline std::string Dir;
  THWaveOut Handle = 0;
  std::unique_ptr<TMessageWindow> Window;
  std::vector<TNotice> Notices;
  std::vector<intptr_t> Sounds;  // what the device said of the server, in order
  std::vector<std::vector<uint8_t>> Payloads;
  std::vector<TWaveHeader> Headers;
};

TEST_F(VoiceSound, TheLayerAnswersWithItsResultCodes) {
  TWaveOut& out = SystemWaveOut();
  TWaveFormat mp3 = VoiceFormat(TSelectCodec::GSM610);
  mp3.FormatTag = 85;
  THWaveOut refused = 99;
  EXPECT_EQ(out.Open(refused, 0, BuildWaveFormatBlock(mp3), Window.get()), kWaveErrBadFormat);
  EXPECT_EQ(refused, 0u);
  const TWaveFormatBlock gsm = BuildWaveFormatBlock(VoiceFormat(TSelectCodec::GSM610));
  EXPECT_EQ(out.Open(refused, 1, gsm, Window.get()), kWaveErrNoDevice);
  EXPECT_EQ(out.Open(refused, 0, gsm, nullptr), kWaveErrInvalidParam);

  ASSERT_EQ(OpenGsm(), kWaveOk);
  EXPECT_EQ(out.Open(refused, 0, gsm, Window.get()), kWaveErrAllocated);
  EXPECT_EQ(refused, 0u);

  std::vector<uint8_t> data(65, 0);
  TWaveHeader header{data.data(), 65, 65, 0, 0, 0};
  TWaveHeader noData{nullptr, 10, 10, 0, 0, 0};
  const struct {
    const char* What;
    std::function<int()> Call;
    int Result;
  } steps[] = {
      {"write, other handle", [&] { return out.Write(Handle + 1, &header); }, kWaveErrInvalidHandle},
      {"write, no header", [&] { return out.Write(Handle, nullptr); }, kWaveErrInvalidParam},
      {"prepare, no data", [&] { return out.PrepareHeader(Handle, &noData); }, kWaveErrInvalidParam},
      {"write, unprepared", [&] { return out.Write(Handle, &header); }, kWaveErrUnprepared},
      {"unprepare, unprepared", [&] { return out.UnprepareHeader(Handle, &header); }, kWaveOk},
      {"prepare", [&] { return out.PrepareHeader(Handle, &header); }, kWaveOk},
      {"write", [&] { return out.Write(Handle, &header); }, kWaveOk},
      {"prepare, queued", [&] { return out.PrepareHeader(Handle, &header); }, kWaveErrStillPlaying},
      {"unprepare, queued", [&] { return out.UnprepareHeader(Handle, &header); }, kWaveErrStillPlaying},
      {"write, queued", [&] { return out.Write(Handle, &header); }, kWaveErrStillPlaying},
      {"reset", [&] { return out.Reset(Handle); }, kWaveOk},
      {"unprepare, returned", [&] { return out.UnprepareHeader(Handle, &header); }, kWaveOk},
      {"close", [&] { return out.Close(Handle); }, kWaveOk},
      {"close, closed", [&] { return out.Close(Handle); }, kWaveErrInvalidHandle},
      {"reset, closed", [&] { return out.Reset(Handle); }, kWaveErrInvalidHandle},
  };
  for (const auto& step : steps) EXPECT_EQ(step.Call(), step.Result) << step.What;
  uint64_t position = 0;
  EXPECT_EQ(out.GetPosition(Handle, position), kWaveErrInvalidHandle);
  Handle = 0;
  Window->DeliverPending();
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_EQ(Notices[0].LParam, reinterpret_cast<intptr_t>(&header));

  std::set<std::string> texts;
  for (int code = kWaveOk; code <= kWaveErrStillPlaying; ++code) texts.insert(WaveResultText(code));
  EXPECT_EQ(texts.size(), std::size_t(kWaveErrStillPlaying + 1));
}

TEST_F(VoiceSound, EveryBufferComesBackOnTheWindowThreadOnceItHasPlayed) {
  MakeBuffers(GsmBlocks(Dir + "/speech-gsm.wav"), 10);
  ASSERT_EQ(OpenGsm(), kWaveOk);
  WriteAll();
  WaitUntil([&] { return Notices.size() == Headers.size(); });

  uint64_t end = 0;
  for (std::size_t i = 0; i < Headers.size(); ++i) {
    SCOPED_TRACE(i);
    end += Payloads[i].size() / 65 * 320;
    EXPECT_EQ(Notices[i].Msg, kMmWomDone);
    EXPECT_EQ(Notices[i].WParam, Handle);
    EXPECT_EQ(Notices[i].LParam, reinterpret_cast<intptr_t>(&Headers[i]));
    EXPECT_EQ(Notices[i].Thread, QCoreApplication::instance()->thread());
    EXPECT_GE(Notices[i].Position, end);
    EXPECT_EQ(SystemWaveOut().UnprepareHeader(Handle, &Headers[i]), kWaveOk);
    EXPECT_EQ(Headers[i].Flags, 0u);
  }
  EXPECT_EQ(SystemWaveOut().Close(Handle), kWaveOk);
  Handle = 0;
  Window->DeliverPending();
  EXPECT_EQ(Notices.size(), Headers.size());
}

TEST_F(VoiceSound, AResetDuringPlaybackSilencesTheSinkAtOnce) {
  MakeBuffers(GsmBlocks(Dir + "/tone-gsm.wav"), 5);
  TMonitorCapture capture(TSoundServer::SinkName());
  capture.Start();
  ASSERT_EQ(OpenGsm(), kWaveOk);
  WriteAll();
  WaitUntil([&] { return Notices.size() >= 3; });
  uint64_t before = 0;
  ASSERT_EQ(SystemWaveOut().GetPosition(Handle, before), kWaveOk);
  ASSERT_EQ(SystemWaveOut().Reset(Handle), kWaveOk);
  // The position stops where the sink was when the reset stopped it.
  uint64_t played = 0;
  ASSERT_EQ(SystemWaveOut().GetPosition(Handle, played), kWaveOk);
  EXPECT_GE(played, before);
  // Everything queued is back at once, long before it could have played.
  Window->DeliverPending();
  EXPECT_EQ(Notices.size(), Headers.size());

  capture.WaitForMore(4000);
  ASSERT_EQ(SystemWaveOut().Close(Handle), kWaveOk);
  Handle = 0;
  const std::vector<int16_t> captured = capture.Stop();

  const auto loud = [](int16_t sample) { return sample > 2000 || sample < -2000; };
  const auto first = std::find_if(captured.begin(), captured.end(), loud);
  ASSERT_NE(first, captured.end());
  const auto last = std::find_if(captured.rbegin(), captured.rend(), loud).base();
  const auto heard = uint64_t(last - first);
  std::printf("played %llu samples before the reset, heard %llu\n", (unsigned long long)played,
              (unsigned long long)heard);
  // The sink's processed time is an estimate, good to a few milliseconds;
  // the 70 ms the server held for the sink are not heard: it went silent
  // where the reset found it, and stayed silent.
  EXPECT_GE(heard + 240, played);
  EXPECT_LE(heard, played + 240);
  EXPECT_GT(captured.end() - last, 3000);
}

TEST_F(VoiceSound, ThePlayersVoiceIsTheDecodedVoiceOnTheSink) {
  // A recording of our writer: voice records of ten blocks between frames.
  const std::vector<uint8_t> blocks = GsmBlocks(Dir + "/speech-gsm.wav");
  TTvrWriter writer;
  for (std::size_t at = 0; at < blocks.size(); at += 650) {
    writer.AddRaw(rkKeyFrame, 40, {1, 2, 3});
    writer.AddVoice({blocks.begin() + at, blocks.begin() + std::min(at + 650, blocks.size())}, 400);
  }
  writer.SaveToFile(Dir + "/speech.tvr");
  std::vector<std::vector<uint8_t>> voice;
  TFileStream stream(Dir + "/speech.tvr", TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TRecord record;
  while (walker.Next(record) == ReadStatus::Ok) {
    if (record.Header.Kind == rkVoice) voice.push_back(record.Payload);
  }
  const std::vector<int16_t> reference = Decode(voice);

  TVoicePlayer player;
  player.SetResetInterval(-1);
  std::vector<std::vector<uint8_t>> returned;
  std::vector<QThread*> threads;
  std::vector<std::string> errors;
  player.SetOnNewData([&](QObject*, std::unique_ptr<uint8_t[]> data, uint32_t size) {
    returned.emplace_back(data.get(), data.get() + size);
    threads.push_back(QThread::currentThread());
  });
  player.SetOnError([&](QObject*, int, const QString& message) { errors.push_back(message.toStdString()); });

  TMonitorCapture capture(TSoundServer::SinkName());
  capture.Start();
  player.Open();
  ASSERT_TRUE(player.Opened());
  for (const auto& payload : voice) player.Play(payload.data(), uint32_t(payload.size()));
  WaitUntil([&] { return returned.size() == voice.size(); });
  capture.WaitForMore(800);
  player.Close();
  const std::vector<int16_t> captured = capture.Stop();

  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(returned, voice);
  for (QThread* thread : threads) EXPECT_EQ(thread, QCoreApplication::instance()->thread());

  // Segments of 50 ms, each lined up on its own: a glitch of a starved
  // machine spoils the segment it falls in, not the ones after it.
  const std::size_t segment = 400;
  const std::vector<test::TSegmentMatch> matches = test::MatchSegments(captured, reference, segment, 300);
  ASSERT_GE(matches.size(), 50u);
  std::size_t alike = 0, exact = 0;
  double minLevel = 10, maxLevel = 0;
  for (const auto& match : matches) {
    exact += match.Exact;
    if (match.Correlation < 0.99) continue;
    ++alike;
    minLevel = std::min(minLevel, match.LevelRatio);
    maxLevel = std::max(maxLevel, match.LevelRatio);
  }
  std::printf("%zu voiced segments, %zu with correlation >= 0.99, level %.4f..%.4f there, %.4f of samples exact\n",
              matches.size(), alike, minLevel, maxLevel, double(exact) / double(matches.size() * segment));
  EXPECT_GE(alike * 10, matches.size() * 9);
  EXPECT_GT(minLevel, 0.95);
  EXPECT_LT(maxLevel, 1.05);
}

// Records that each find the stream idle (run dry between them): each is
// heard whole from its first sample, and soon after it is written.
TEST_F(VoiceSound, ARecordThatFindsTheStreamIdleIsHeardWholeAndAtOnce) {
  MakeBuffers(GsmBlocks(Dir + "/speech-gsm.wav"), 10);
  ASSERT_GE(Headers.size(), 8u);
  TMonitorCapture capture(TSoundServer::SinkName());
  capture.Start();
  ASSERT_EQ(OpenGsm(), kWaveOk);
  std::vector<std::size_t> writtenAt;  // capture index when each was written
  for (std::size_t i = 0; i < 8; ++i) {
    writtenAt.push_back(capture.Captured());
    ASSERT_EQ(SystemWaveOut().PrepareHeader(Handle, &Headers[i]), kWaveOk);
    ASSERT_EQ(SystemWaveOut().Write(Handle, &Headers[i]), kWaveOk);
    WaitUntil([&] { return Notices.size() == i + 1; });
    capture.WaitForMore(2400);  // 300 ms of nothing
  }
  const std::vector<int16_t> captured = capture.Stop();
  // Decoded in one run, as the layer decodes them: GSM's decoder carries its
  // state from one record to the next.
  const std::vector<std::vector<uint8_t>> written(Payloads.begin(), Payloads.begin() + 8);
  const std::vector<int16_t> decoded = Decode(written);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    // The capture from when it was written to when the next one was; parec
    // delivers what was played a little after, so from a little before.
    const std::size_t lead = 800;
    const std::size_t from = writtenAt[i] - std::min(writtenAt[i], lead);
    const std::size_t to = i + 1 < writtenAt.size() ? writtenAt[i + 1] : captured.size();
    const std::vector<int16_t> part(captured.begin() + std::ptrdiff_t(from), captured.begin() + std::ptrdiff_t(to));
    const std::size_t first = i * 3200;  // ten blocks of 320 samples a record
    const std::vector<int16_t> reference(decoded.begin() + std::ptrdiff_t(first),
                                         decoded.begin() + std::ptrdiff_t(first + Payloads[i].size() / 65 * 320));
    const std::vector<test::TSegmentMatch> matches = test::MatchSegments(part, reference, 400, 300);
    ASSERT_FALSE(matches.empty());
    for (const auto& match : matches) EXPECT_GE(match.Correlation, 0.99) << "segment at " << match.Start;
    const double heardAfterMs =
        double(matches.front().Lag - std::ptrdiff_t(matches.front().Start) - std::ptrdiff_t(writtenAt[i] - from)) / 8.0;
    std::printf("record %zu heard %.0f ms after it was written\n", i, heardAfterMs);
  }
}

// The server killed while voice is queued: the device says so, hands back
// what was queued and what is written meanwhile, finds the server again by
// itself once it is back, and plays what is written from then on.
TEST_F(VoiceSound, AServerThatGoesAwayIsSaidAndFoundAgainByItself) {
  MakeBuffers(GsmBlocks(Dir + "/tone-gsm.wav"), 5);
  ASSERT_GE(Headers.size(), 30u);
  ASSERT_EQ(OpenGsm(), kWaveOk);
  WaitUntil([&] { return !Sounds.empty(); });
  EXPECT_EQ(Sounds, std::vector<intptr_t>{kSoundHeard});
  auto write = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      ASSERT_EQ(SystemWaveOut().PrepareHeader(Handle, &Headers[i]), kWaveOk);
      ASSERT_EQ(SystemWaveOut().Write(Handle, &Headers[i]), kWaveOk);
    }
  };
  write(0, 10);  // 2 s of tone

  TSoundServer::Instance().Kill();
  WaitUntil([&] { return Sounds.size() == 2; });
  EXPECT_EQ(Sounds.back(), kSoundGone);
  WaitUntil([&] { return Notices.size() == 10; });
  write(10, 12);  // back at once, unheard
  WaitUntil([&] { return Notices.size() == 12; });

  TSoundServer::Instance().Launch();
  QElapsedTimer back;
  back.start();
  WaitUntil([&] { return Sounds.size() == 3; });
  EXPECT_EQ(Sounds.back(), kSoundHeard);
  std::printf("the server was found again %lld ms after it came up\n", static_cast<long long>(back.elapsed()));

  TMonitorCapture capture(TSoundServer::SinkName());
  capture.Start();
  write(12, 22);
  WaitUntil([&] { return Notices.size() == 22; });
  capture.WaitForMore(800);
  const std::vector<int16_t> captured = capture.Stop();
  std::size_t loud = 0;  // 50 ms windows of tone
  for (std::size_t at = 0; at + 400 <= captured.size(); at += 400) loud += test::Rms(captured.data() + at, 400) > 3000;
  EXPECT_GE(loud, 30u) << "the voice written after the server came back is heard (2 s of tone)";
}

// Buffers handed over ahead of time are heard when they are due, with the
// silence between them, however early they were written.
TEST_F(VoiceSound, BuffersHandedOverAheadOfTimeAreHeardWhenDue) {
  MakeBuffers(GsmBlocks(Dir + "/tone-gsm.wav"), 5);  // 200 ms each
  TMonitorCapture capture(TSoundServer::SinkName());
  capture.Start();
  ASSERT_EQ(OpenGsm(), kWaveOk);
  const auto nowUs = [] {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  // Three buffers at once: at 300, 800 and 1300 ms from now.
  const std::size_t writtenAt = capture.Captured();
  const int64_t start = nowUs();
  for (std::size_t i = 0; i < 3; ++i) {
    Headers[i].DueUs = start + 300000 + int64_t(i) * 500000;
    ASSERT_EQ(SystemWaveOut().PrepareHeader(Handle, &Headers[i]), kWaveOk);
    ASSERT_EQ(SystemWaveOut().Write(Handle, &Headers[i]), kWaveOk);
  }
  WaitUntil([&] { return Notices.size() == 3; });
  capture.WaitForMore(1600);
  const std::vector<int16_t> captured = capture.Stop();
  // Where each tone begins and ends, in 10 ms windows from the write.
  std::vector<std::pair<std::size_t, std::size_t>> tones;
  bool inTone = false;
  for (std::size_t at = writtenAt; at + 80 <= captured.size(); at += 80) {
    const bool loud = test::Rms(captured.data() + at, 80) > 3000;
    if (loud && !inTone) tones.push_back({at, at});
    if (loud) tones.back().second = at + 80;
    inTone = loud;
  }
  ASSERT_EQ(tones.size(), 3u) << "three tones with silence between them";
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const double beginsMs = double(tones[i].first - writtenAt) / 8.0;
    std::printf("tone %zu heard from %.0f ms to %.0f ms after it was written\n", i, beginsMs,
                double(tones[i].second - writtenAt) / 8.0);
    // Gross bounds: parec's own delay and the server's.
    EXPECT_GT(beginsMs, 150.0 + 500.0 * double(i));
    EXPECT_LT(beginsMs, 600.0 + 500.0 * double(i));
    EXPECT_NEAR(double(tones[i].second - tones[i].first) / 8.0, 200.0, 40.0);
  }
}

// Without a sound server: run in a child process (below), since a process
// talks to one sound server for its whole life.
TEST(VoiceNoServer, DISABLED_Child) {
  TVoicePlayer player;
  std::vector<std::pair<int, std::string>> errors;
  std::vector<bool> sounds;
  int played = 0, returned = 0;
  player.SetOnError(
      [&](QObject*, int code, const QString& message) { errors.emplace_back(code, message.toStdString()); });
  player.SetOnSound([&](QObject*, bool heard) { sounds.push_back(heard); });
  player.SetOnDataPlayed([&](QObject*) { ++played; });
  player.SetOnNewData([&](QObject*, std::unique_ptr<uint8_t[]>, uint32_t) { ++returned; });
  player.Open();
  // Open, looking for a server in the background.
  EXPECT_TRUE(player.Opened());
  WaitUntil([&] { return !sounds.empty(); });
  const std::vector<uint8_t> block(650, 0x11);
  for (int i = 0; i < 5; ++i) player.Play(block.data(), uint32_t(block.size()));
  WaitUntil([&] { return returned == 5; });
  player.Close();
  QCoreApplication::processEvents();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(sounds, std::vector<bool>{false});
  EXPECT_EQ(played, 5);
  EXPECT_EQ(TVoicePlayer::BuffersInFlight(), 0u);
}

TEST(VoiceNoServer, OpenSaysNoServerAndBuffersComeBackUnheard) {
  const std::string dir = test::MakeTempDir();
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("PULSE_SERVER"), QString::fromStdString("unix:" + dir + "/no-server"));
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                        QStringLiteral("--gtest_filter=VoiceNoServer.DISABLED_Child")});
  ASSERT_TRUE(child.waitForFinished(120000)) << "the child hangs";
  const std::string output = child.readAll().toStdString();
  std::filesystem::remove_all(dir);
  EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
  EXPECT_EQ(child.exitCode(), 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace
}  // namespace tvr
