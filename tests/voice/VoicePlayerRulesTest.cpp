// The voice player's rules, against a recording double of the wave-output
// layer. What the real device does with them is in VoiceSoundTest.cpp.

#include <gtest/gtest.h>

#include <QVariant>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "voice/RecordingWaveOut.h"
#include "voiceout/VoicePlayer.h"

namespace tvr {
namespace {

using test::HandlePostedMessages;
using test::TRecordingWaveOut;

// Drives a TVoicePlayer through playback and checks the device calls it makes and the events it
// raises. Device records calls in order and returns any result planted for a call, while the
// watched player's callbacks gather in Events. A finished or cut buffer comes back as a posted
// notice, so a test must run HandlePostedMessages before it looks at NewData or expects the buffer
// to be released. The count of buffers in flight is static and shared by all players, so a test
// that leaves one behind would disturb the next.
struct TEvents {
  std::vector<std::pair<int, std::string>> Errors;
  std::vector<std::vector<uint8_t>> NewData;
  int DataPlayed = 0;
  std::vector<QObject*> Senders;
};

class VoicePlayerRules : public ::testing::Test {
 protected:
  void SetUp() override { Watch(Player); }

  // Close comes first because it makes the device give up what is queued; the buffers are released
  // only when their notices are handled, so the count is read last.
  void TearDown() override {
    Player.Close();
    HandlePostedMessages();
    EXPECT_EQ(TVoicePlayer::BuffersInFlight(), 0u);
  }

  // The callbacks capture the fixture, so any player passed here writes into the same Events and
  // must not outlive it.
  void Watch(TVoicePlayer& player) {
    player.SetOnError([this](QObject* sender, int code, const QString& message) {
      Events.Senders.push_back(sender);
      Events.Errors.emplace_back(code, message.toStdString());
    });
    // The handler receives ownership of the array, which is freed when the call returns, so the
    // bytes are copied out here.
    player.SetOnNewData([this](QObject* sender, std::unique_ptr<uint8_t[]> data, uint32_t size) {
      Events.Senders.push_back(sender);
      Events.NewData.emplace_back(data.get(), data.get() + size);
    });
    player.SetOnDataPlayed([this](QObject* sender) {
      Events.Senders.push_back(sender);
      ++Events.DataPlayed;
    });
  }

  // Block i: 65 bytes, each byte i.
  void PlayBlocks(int count, int first = 0) {
    // The block's number doubles as its fill byte, which tells blocks apart only while i stays
    // below 256.
    for (int i = first; i < first + count; ++i) {
      const std::vector<uint8_t> block(65, uint8_t(i));
      Player.Play(block.data(), uint32_t(block.size()));
    }
  }

  // Writes made before each periodic flush (a cut of late voice).
  std::vector<int> WritesBeforeFlushes() const {
    std::vector<int> positions;
    int writes = 0;
    // The write total is not reset at a flush, so positions count from the start of the recorded
    // calls: 10 and 21 mean eleven writes between two flushes.
    for (const auto& call : Device.Calls) {
      if (call.Name == "Write") ++writes;
      if (call.Name == "CutLate") positions.push_back(writes);
    }
    return positions;
  }

  // Declared before Player so that it is built first and destroyed last: a player's destructor may
  // still call the device to close it.
  TRecordingWaveOut Device;
  TVoicePlayer Player{Device};
  TEvents Events;
};

TEST_F(VoicePlayerRules, ConstructedWithTheDefaults) {
  EXPECT_EQ(Player.Codec(), TSelectCodec::GSM610);
  EXPECT_EQ(Player.ResetInterval(), 100);
  EXPECT_EQ(Player.BufferCount(), 0);
  EXPECT_FALSE(Player.Opened());
  // Read by name through Qt's property system, so renaming the property breaks this even if the
  // getter stays.
  EXPECT_EQ(Player.property("ResetInterval").toInt(), 100);
  EXPECT_TRUE(Device.Calls.empty());
}

struct TFlushCase {
  int Interval;
  std::vector<int> WritesBeforeFlushes;
};

class VoicePlayerFlush : public VoicePlayerRules, public ::testing::WithParamInterface<TFlushCase> {};

// The block that triggers a flush is written after it and leaves the counter at 0, so the period
// is the interval plus one. With 10, blocks 11, 22 and 33 trigger, after 10, 21 and 32 writes.
// With 5, the sixth trigger would be block 36, just past the 35 played. An interval of -1 turns
// flushing off.
TEST_P(VoicePlayerFlush, FlushesJustBeforeEveryIntervalPlusOneBlocks) {
  Player.SetResetInterval(GetParam().Interval);
  Player.Open();
  PlayBlocks(35);
  EXPECT_EQ(WritesBeforeFlushes(), GetParam().WritesBeforeFlushes);
  EXPECT_EQ(Events.DataPlayed, 35);
}

INSTANTIATE_TEST_SUITE_P(Intervals, VoicePlayerFlush,
                         ::testing::Values(TFlushCase{10, {10, 21, 32}}, TFlushCase{5, {5, 11, 17, 23, 29}},
                                           TFlushCase{-1, {}}));

// Buffers cut by a periodic flush still raise NewData, unlike those cut by Close. Block 11
// triggers the flush but is queued after it, so only blocks 0 to 9 return.
TEST_F(VoicePlayerRules, FlushedBuffersComeBackWithTheirBytes) {
  Player.SetResetInterval(10);
  Player.Open();
  PlayBlocks(11);
  HandlePostedMessages();
  ASSERT_EQ(Events.NewData.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Events.NewData[i], std::vector<uint8_t>(65, uint8_t(i)));
  EXPECT_EQ(TVoicePlayer::BuffersInFlight(), 1u);  // the 11th block is still queued
}

TEST_F(VoicePlayerRules, APlayedBufferComesBackAsACopyOfItsBytes) {
  Player.Open();
  const std::vector<uint8_t> block{1, 2, 3, 4, 5, 6, 7};
  Player.Play(block.data(), uint32_t(block.size()));

  ASSERT_EQ(Device.CallNames(), (std::vector<std::string>{"Open", "Prepare", "Write"}));
  // The header is read only while its buffer is queued; once the notice has been handled, just its
  // address is compared.
  TWaveHeader* header = Device.Calls[2].Header;
  EXPECT_EQ(Device.Calls[1].Header, header);
  EXPECT_EQ(Device.Calls[2].Bytes, block);
  EXPECT_NE(header->Data, block.data());  // the player's own copy
  EXPECT_EQ(header->BufferLength, 7u);
  EXPECT_EQ(header->BytesRecorded, 7u);
  EXPECT_EQ(header->User, 0u);
  EXPECT_EQ(header->Loops, 0u);
  EXPECT_EQ(header->Flags, uint32_t(kWaveHeaderPrepared));
  // DataPlayed is raised by Play itself, before the device has completed anything; NewData is the
  // event that waits for the device.
  EXPECT_EQ(Events.DataPlayed, 1);
  EXPECT_TRUE(Events.NewData.empty());

  Device.Complete(1);
  HandlePostedMessages();
  EXPECT_EQ(Device.CallNames().back(), "Unprepare");
  EXPECT_EQ(Device.Calls.back().Header, header);
  ASSERT_EQ(Events.NewData.size(), 1u);
  EXPECT_EQ(Events.NewData[0], block);
  EXPECT_EQ(TVoicePlayer::BuffersInFlight(), 0u);
  for (QObject* sender : Events.Senders) EXPECT_EQ(sender, &Player);
}

TEST_F(VoicePlayerRules, PlayBeforeOpenDoesNothing) {
  PlayBlocks(3);
  EXPECT_TRUE(Device.Calls.empty());
  EXPECT_TRUE(Events.Errors.empty());
  EXPECT_EQ(Events.DataPlayed, 0);
  EXPECT_EQ(Player.BufferCount(), 0);
}

TEST_F(VoicePlayerRules, PlayAfterAFailedOpenDoesNothing) {
  // A planted result is what the double returns for that call. The error code -1 stands for the
  // failed open, while the digit ending the text follows the device's result.
  Device.Results["Open"] = kWaveErrNoDevice;
  Player.Open();
  PlayBlocks(3);
  EXPECT_EQ(Device.CallNames(), std::vector<std::string>{"Open"});
  EXPECT_EQ(Events.Errors, (std::vector<std::pair<int, std::string>>{{-1, "WaveOutOpen error1"}}));
  EXPECT_EQ(Events.DataPlayed, 0);
  EXPECT_FALSE(Player.Opened());
  EXPECT_EQ(Player.BufferCount(), 0);
}

TEST_F(VoicePlayerRules, SecondOpenDoesNothingAndOneCloseCloses) {
  Player.Open();
  Player.Open();
  EXPECT_EQ(Device.CallNames(), std::vector<std::string>{"Open"});
  Player.Close();
  Player.Close();
  EXPECT_EQ(Device.CallNames(), (std::vector<std::string>{"Open", "Reset", "Close"}));
  EXPECT_FALSE(Device.IsOpen());
  EXPECT_FALSE(Player.Opened());
  Player.Open();
  EXPECT_EQ(Device.CallNames().back(), "Open");
  EXPECT_TRUE(Player.Opened());
}

// The limit holds across players even when each has its own device object: the second Open returns
// without a device call.
TEST_F(VoicePlayerRules, OneDevicePerProcess) {
  Player.Open();
  TRecordingWaveOut otherDevice;
  TVoicePlayer other(otherDevice);
  other.Open();
  EXPECT_TRUE(otherDevice.Calls.empty());
  EXPECT_FALSE(other.Opened());
}

TEST_F(VoicePlayerRules, CloseReleasesQueuedBuffersWithoutNewData) {
  Player.Open();
  PlayBlocks(3);
  Player.Close();
  // Close leaves the buffers counted until their notices are handled. They are then freed with no
  // Unprepare call, as the device is already closed.
  EXPECT_EQ(TVoicePlayer::BuffersInFlight(), 3u);
  HandlePostedMessages();
  EXPECT_TRUE(Events.NewData.empty());
  EXPECT_EQ(TVoicePlayer::BuffersInFlight(), 0u);
  EXPECT_EQ(Device.CallNames(), (std::vector<std::string>{"Open", "Prepare", "Write", "Prepare", "Write", "Prepare",
                                                          "Write", "Reset", "Close"}));
}

// Draining ends in the handling of the last notice, not in CloseWhenDrained: two of three
// completed buffers leave the device open, and the third closes it.
TEST_F(VoicePlayerRules, CloseWhenDrainedWaitsForTheLastNoticeAndOpenCutsTheRest) {
  Player.Open();
  PlayBlocks(3);
  Player.CloseWhenDrained();
  EXPECT_TRUE(Player.Draining());
  Device.Complete(2);
  HandlePostedMessages();
  EXPECT_EQ(Events.NewData.size(), 2u) << "notices arrive while the voice plays out";
  EXPECT_TRUE(Device.IsOpen());
  Device.Complete(1);
  HandlePostedMessages();
  EXPECT_EQ(Events.NewData.size(), 3u);
  EXPECT_FALSE(Device.IsOpen()) << "closed once the last buffer has played";
  EXPECT_FALSE(Player.Opened());

  // A new playback during the wait cuts what is left and keeps the device.
  Player.Open();
  PlayBlocks(2);
  Player.CloseWhenDrained();
  Device.Calls.clear();
  Player.Open();
  EXPECT_FALSE(Player.Draining());
  EXPECT_TRUE(Device.IsOpen());
  EXPECT_EQ(Device.CallNames(), (std::vector<std::string>{"Reset"}));
  HandlePostedMessages();
  EXPECT_EQ(TVoicePlayer::BuffersInFlight(), 0u);
  // Checked again after the notices of the cut buffers are handled: they must not set off the
  // close that the cancelled drain was waiting for.
  EXPECT_TRUE(Device.IsOpen());
}

TEST_F(VoicePlayerRules, FlushCounterCarriesOverToTheNextOpen) {
  Player.SetResetInterval(10);
  Player.Open();
  PlayBlocks(7);
  Player.Close();
  EXPECT_EQ(Player.BufferCount(), 7);
  Player.Open();
  EXPECT_EQ(Player.BufferCount(), 7);
  Device.Calls.clear();
  // The count goes on from 7, so three blocks bring it to 10 and the fourth flushes before its own
  // write.
  PlayBlocks(4);
  // The 11th block since the last flush is the 4th of this opening.
  EXPECT_EQ(WritesBeforeFlushes(), std::vector<int>{3});
  EXPECT_EQ(Player.BufferCount(), 0);
}

struct TErrorCase {
  const char* Call;
  int Result;
  std::vector<std::pair<int, std::string>> Errors;
  std::size_t NewData;  // after the device has played what was queued
};

class VoicePlayerErrors : public VoicePlayerRules, public ::testing::WithParamInterface<TErrorCase> {};

TEST_P(VoicePlayerErrors, ReportsTheCodeAndTextAndGoesOn) {
  Device.Results[GetParam().Call] = GetParam().Result;
  Player.Open();
  PlayBlocks(1);
  // Once the device is open, DataPlayed is raised even if the prepare or the write failed.
  EXPECT_EQ(Events.DataPlayed, Player.Opened() ? 1 : 0);
  // Only the Unprepare case has a buffer queued here. In the others the open failed or the write
  // was refused, yet the in-flight count must still end at 0.
  Device.Complete(1);
  HandlePostedMessages();
  EXPECT_EQ(Events.Errors, GetParam().Errors);
  EXPECT_EQ(Events.NewData.size(), GetParam().NewData);
  EXPECT_EQ(TVoicePlayer::BuffersInFlight(), 0u);
  for (QObject* sender : Events.Senders) EXPECT_EQ(sender, &Player);
}

// A failed Unprepare is reported but the bytes are still delivered, hence one NewData in the last
// case.
INSTANTIATE_TEST_SUITE_P(
    Calls, VoicePlayerErrors,
    ::testing::Values(TErrorCase{"Open", kWaveErrBadFormat, {{-1, "WaveOutOpen error3"}}, 0},
                      TErrorCase{"Open", kWaveErrStartFailed, {{-1, "WaveOutOpen error4"}}, 0},
                      // The write of a header whose prepare failed is refused too.
                      TErrorCase{"Prepare",
                                 kWaveErrInvalidParam,
                                 {{-2, "WaveOutPrepareHeader error"}, {-3, "WaveOutWrite error"}},
                                 0},
                      TErrorCase{"Write", kWaveErrInvalidHandle, {{-3, "WaveOutWrite error"}}, 0},
                      TErrorCase{"Unprepare", kWaveErrStillPlaying, {{-4, "WaveOutUnprepareHeader error"}}, 1}));

struct TFormatCase {
  TSelectCodec Codec;
  const char* Hex;  // the format block up to its last non-zero byte
};

class VoicePlayerFormats : public VoicePlayerRules, public ::testing::WithParamInterface<TFormatCase> {};

TEST_P(VoicePlayerFormats, OpensDeviceZeroWithTheCodecsFormat) {
  // The codec must be chosen before Open, which is when the format block reaches the device.
  Player.SetCodec(GetParam().Codec);
  Player.Open();
  // Starts zeroed, so the comparison also demands zeros in every byte past the end of Hex.
  TWaveFormatBlock expected{};
  const std::string hex = GetParam().Hex;
  // Two digits make one byte: i = 3 reads digits 6 and 7. Hex needs an even number of digits and
  // must fit the block.
  for (std::size_t i = 0; i * 2 < hex.size(); ++i) expected[i] = uint8_t(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
  EXPECT_EQ(Device.OpenedFormat, expected);
  EXPECT_EQ(Device.OpenedDevice, 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VoicePlayerFormats,
                         ::testing::Values(TFormatCase{TSelectCodec::PCM, "01000100401f0000401f0000010008"},
                                           TFormatCase{TSelectCodec::ADPCM,
                                                       "02000100401f000000100000000104002000f40107000001000000"
                                                       "0200ff00000000c0004000f0000000cc0130ff880118ff"},
                                           TFormatCase{TSelectCodec::GSM610,
                                                       "31000100401f0000590600004100000002004001"}));

TEST_F(VoicePlayerRules, DestroyingAPlayerWithTheDeviceOpenClosesIt) {
  {
    TVoicePlayer player(Device);
    player.Open();
    const uint8_t block[65] = {};
    player.Play(block, sizeof block);
    player.Play(block, sizeof block);
  }
  EXPECT_FALSE(Device.IsOpen());
  EXPECT_EQ(Device.CallNames().back(), "Close");
  // No messages are handled between the destructor and this check, so the destructor itself must
  // release the two queued buffers.
  EXPECT_EQ(TVoicePlayer::BuffersInFlight(), 0u);
}

class TWindowProbe : public TVoicePlayer {
 public:
  using TVoicePlayer::TVoicePlayer;
  std::vector<uint32_t> Seen;

  // Notes the message before passing it on; without the base call the player would not process its
  // notices and no NewData would follow.
  void WndProc(TMessage& Message) override {
    Seen.push_back(Message.Msg);
    TVoicePlayer::WndProc(Message);
  }
};

TEST_F(VoicePlayerRules, NoticesReachTheVirtualWindowProcedureOnTheWindowThread) {
  TWindowProbe probe(Device);
  Watch(probe);
  probe.Open();
  const uint8_t block[3] = {9, 8, 7};
  probe.Play(block, sizeof block);
  Device.Complete(1);
  HandlePostedMessages();
  EXPECT_EQ(probe.Seen, std::vector<uint32_t>{kMmWomDone});
  EXPECT_EQ(Events.NewData, (std::vector<std::vector<uint8_t>>{{9, 8, 7}}));

  // Result starts at 77 so that the 0 below must have been written by the handler. The unchanged
  // NewData count shows that a message other than kMmWomDone is not taken for a returned buffer.
  TMessage other{0x400, 1, 2, 77};
  probe.WndProc(other);
  EXPECT_EQ(other.Result, 0);
  EXPECT_EQ(Events.NewData.size(), 1u);
  probe.Close();
}

}  // namespace
}  // namespace tvr
