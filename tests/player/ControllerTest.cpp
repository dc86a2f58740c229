// The controller on the real event loop with recordings made by our writer.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <vector>

#include "core/TvrWriter.h"
#include "core/FileStream.h"
#include "player/TvrPlayer.h"
#include "testkit/BombRecordings.h"
#include "view/ScreenView.h"

using namespace tvr;

namespace {

std::vector<uint8_t> BmpOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "BMP");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A picture that differs from frame to frame in a small patch.
QImage Picture(int index) {
  QImage image(64, 48, QImage::Format_RGB888);
  image.fill(QColor(20, 40, 60));
  QPainter p(&image);
  p.fillRect((index * 7) % 56, (index * 5) % 40, 8, 8, QColor(200, (index * 37) % 256, 90));
  return image;
}

struct TRecordingFile {
  QString path;
  std::vector<int64_t> offsets;  // of every record, in order
  QImage last;                   // the last frame's picture
};

class ControllerTest : public ::testing::TestWithParam<TRevision> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    screen.resize(200, 150);
    player = std::make_unique<TTvrPlayer>(GetParam(), screen);
    QObject::connect(player.get(), &TTvrPlayer::RecordStarted,
                     [this](qint64 offset, int, int) { started.push_back(offset); });
    QObject::connect(player.get(), &TTvrPlayer::PlaybackEnded, [this] { ++ended; });
    QObject::connect(player.get(), &TTvrPlayer::PlaybackError, [this](const QString& m) { errors.push_back(m); });
  }

  // Key frame, then frames deltas with a filler record of an unknown kind
  // between them; every record waits delay ms.
  TRecordingFile Make(const QString& name, int frames, int32_t delay) {
    TTvrWriter writer;
    TRecordingFile file;
    file.path = dir.filePath(name);
    std::vector<uint8_t> previous;
    for (int i = 0; i < frames; ++i) {
      file.offsets.push_back(static_cast<int64_t>(writer.Bytes().size()));
      const QImage picture = Picture(i);
      const std::vector<uint8_t> bmp = BmpOf(picture);
      if (i == 0) {
        writer.AddKeyFrame(bmp, delay);
      } else {
        writer.AddDeltaFrame(previous, bmp, delay);
      }
      previous = bmp;
      file.last = picture;
      file.offsets.push_back(static_cast<int64_t>(writer.Bytes().size()));
      writer.AddRaw(7, delay, {1, 2, 3});
    }
    writer.SaveToFile(file.path.toStdString());
    return file;
  }

  // Runs the event loop until count more playbacks have ended.
  void WaitEnded(int count = 1) {
    const int target = ended + count;
    QElapsedTimer timer;
    timer.start();
    while (ended < target && timer.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    ASSERT_GE(ended, target) << "playback did not end";
  }
  void WaitPictureEquals(const QImage& expected) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000 && screen.Image().Current().convertToFormat(QImage::Format_RGB888) != expected) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_EQ(screen.Image().Current().convertToFormat(QImage::Format_RGB888), expected);
  }

  QTemporaryDir dir;
  TfrScreen screen;
  std::unique_ptr<TTvrPlayer> player;
  std::vector<int64_t> started;
  std::vector<QString> errors;
  int ended = 0;
};

TEST_P(ControllerTest, PlaysEveryRecordInOrderAndShowsTheLastPicture) {
  const TRecordingFile file = Make("a.tvr", 6, 15);
  player->Open(file.path);
  player->Play();
  EXPECT_TRUE(player->Playing());
  WaitEnded();
  EXPECT_EQ(started, file.offsets);
  EXPECT_TRUE(errors.empty());
  WaitPictureEquals(file.last);

  // Play after the end starts over from the first record.
  started.clear();
  player->Play();
  WaitEnded();
  EXPECT_EQ(started, file.offsets);
  WaitPictureEquals(file.last);
}

TEST_P(ControllerTest, PauseContinuesAndStopStartsOver) {
  const TRecordingFile file = Make("a.tvr", 6, 10);
  player->Open(file.path);
  const auto pauser = QObject::connect(player.get(), &TTvrPlayer::RecordStarted, [&](qint64, int, int) {
    if (started.size() == 4) player->Pause();
  });
  player->Play();
  WaitEnded();
  ASSERT_EQ(started.size(), 4u) << "the pause takes effect after the record in hand";

  player->Play();
  WaitEnded();
  EXPECT_EQ(started, file.offsets) << "playback went on with the next record";
  WaitPictureEquals(file.last);

  started.clear();
  QObject::disconnect(pauser);
  QObject::connect(player.get(), &TTvrPlayer::RecordStarted, [&](qint64, int, int) {
    if (started.size() == 5) player->Stop();
  });
  player->Play();
  WaitEnded();
  ASSERT_EQ(started.size(), 5u);
  started.clear();
  player->Play();
  WaitEnded();
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.front(), 0) << "after Stop, playback starts from the first record";
}

TEST_P(ControllerTest, OpeningAnotherRecordingDuringPlaybackPlaysTheSecond) {
  const TRecordingFile first = Make("first.tvr", 6, 10);
  const TRecordingFile second = Make("second.tvr", 3, 10);
  player->Open(first.path);
  bool switched = false;
  QObject::connect(player.get(), &TTvrPlayer::RecordStarted, [&](qint64, int, int) {
    if (!switched && started.size() == 3) {
      switched = true;
      player->Close();
      player->Open(second.path);
      player->Play();
    }
  });
  player->Play();
  WaitEnded(2);
  std::vector<int64_t> expected(first.offsets.begin(), first.offsets.begin() + 3);
  expected.insert(expected.end(), second.offsets.begin(), second.offsets.end());
  EXPECT_EQ(started, expected);
  WaitPictureEquals(second.last);
}

TEST_P(ControllerTest, OneVoiceRecordPlaysWaitsItsDelayAndEnds) {
  TTvrWriter writer;
  writer.AddVoice(std::vector<uint8_t>(650, 0), 400);
  const QString path = dir.filePath("voice.tvr");
  writer.SaveToFile(path.toStdString());
  player->Open(path);
  QElapsedTimer timer;
  timer.start();
  player->Play();
  WaitEnded();
  EXPECT_EQ(started, std::vector<int64_t>{0});
  // The pacing clock ticks in whole milliseconds, out of phase with this one.
  EXPECT_GE(timer.elapsed(), 400 - 1);
}

TEST_P(ControllerTest, CutShortAndImpossibleRecordsEndTheWalkUnread) {
  TRecordingFile file = Make("cut.tvr", 2, 5);
  TTvrWriter tail;
  tail.AddRawHeader(7, 5, 1 << 30, {1, 2, 3});  // Size far past the end of the file
  QFile out(file.path);
  ASSERT_TRUE(out.open(QIODevice::Append));
  out.write(reinterpret_cast<const char*>(tail.Bytes().data()), static_cast<qint64>(tail.Bytes().size()));
  out.close();
  player->Open(file.path);
  player->Play();
  WaitEnded();
  EXPECT_EQ(started, file.offsets);
  EXPECT_TRUE(errors.empty());
}

// A smashed header in the middle: both revisions play on past it, the deltas
// that would build on the lost picture are passed over without an error, and
// the next key frame brings the pictures back.
TEST_P(ControllerTest, ASmashedHeaderIsPassedOverAndPicturesResumeAtTheKeyFrame) {
  TTvrWriter writer;
  std::vector<int64_t> offsets;
  int64_t smashed = -1;
  std::vector<uint8_t> previous;
  for (int i = 0; i < 7; ++i) {
    const int64_t at = static_cast<int64_t>(writer.Bytes().size());
    if (i == 2) {
      smashed = at;
    } else {
      offsets.push_back(at);
    }
    const std::vector<uint8_t> bmp = BmpOf(Picture(i));
    if (i == 0 || i == 5) {
      writer.AddKeyFrame(bmp, 5);
    } else {
      writer.AddDeltaFrame(previous, bmp, 5);
    }
    previous = bmp;
    if (i == 3) {
      offsets.push_back(static_cast<int64_t>(writer.Bytes().size()));
      writer.AddVoice(std::vector<uint8_t>(650, 0), 5);
    }
  }
  std::vector<uint8_t> bytes = writer.Bytes();
  for (int i = 0; i < 12; ++i) bytes[size_t(smashed + i)] = uint8_t(0x80 | (i * 29));
  const QString path = dir.filePath("smashed.tvr");
  QFile out(path);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  out.close();
  player->Open(path);
  player->Play();
  WaitEnded();
  EXPECT_EQ(started, offsets);
  EXPECT_TRUE(errors.empty()) << errors.front().toStdString();
  WaitPictureEquals(Picture(6).convertToFormat(QImage::Format_RGB888));
  ASSERT_NE(player->Timeline(), nullptr);
  EXPECT_EQ(player->Timeline()->LostSpans().size(), 1u);
}

TEST_P(ControllerTest, OpenFailuresLeaveTheControllerAsItWas) {
  const TRecordingFile file = Make("a.tvr", 2, 5);
  EXPECT_THROW(player->Open(dir.filePath("missing.tvr")), EFileOpenError);
  EXPECT_FALSE(player->Opened());
  player->Play();  // nothing open: nothing happens
  EXPECT_FALSE(player->Playing());

  player->Open(file.path);
  // The recording in hand is locked against a second player.
  TfrScreen otherScreen;
  TTvrPlayer other(GetParam(), otherScreen);
  try {
    other.Open(file.path);
    ADD_FAILURE() << "a second player opened a recording in use";
  } catch (const EFileOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }
  EXPECT_THROW(player->Open(dir.filePath("missing.tvr")), EFileOpenError);
  EXPECT_TRUE(player->Opened());
  player->Play();
  WaitEnded();
  EXPECT_EQ(started, file.offsets);
}

INSTANTIATE_TEST_SUITE_P(Revisions, ControllerTest, ::testing::Values(TRevision::R4, TRevision::R3),
                         [](const auto& info) { return info.param == TRevision::R4 ? "R4" : "R3"; });

// R3 decodes on the window thread: a corrupt frame ends the walk with an
// error for the window to show. (R4's worker skips it instead, and names it.)
TEST(ControllerR3, DecodingErrorEndsTheWalkAndIsReported) {
  QTemporaryDir dir;
  TTvrWriter writer;
  writer.AddKeyFrame(BmpOf(Picture(0)), 5);
  writer.AddRaw(11, 5, {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff});  // not deflate data
  writer.AddRaw(7, 5, {});
  const QString path = dir.filePath("bad.tvr");
  writer.SaveToFile(path.toStdString());

  TfrScreen screen;
  TTvrPlayer player(TRevision::R3, screen);
  std::vector<QString> errors;
  int ended = 0;
  QObject::connect(&player, &TTvrPlayer::PlaybackError, [&](const QString& m) { errors.push_back(m); });
  QObject::connect(&player, &TTvrPlayer::PlaybackEnded, [&] { ++ended; });
  player.Open(path);
  player.Play();
  QElapsedTimer timer;
  timer.start();
  while (ended == 0 && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(errors.size(), 1u);
  // The key frame is 12 + its payload bytes long: the bad one follows it.
  const qint64 badAt = 12 + qint64(writer.Bytes().size()) - (12 + 6) - 12 - 12;
  EXPECT_TRUE(errors[0].startsWith(path + ": Invalid compressed data")) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].endsWith("(record 2 at byte " + QString::number(badAt) + ")")) << errors[0].toStdString();
  EXPECT_FALSE(player.Playing());
}

}  // namespace

namespace {

// What a revision says of the recording at path as it plays it through.
std::vector<QString> ErrorsPlaying(TRevision revision, const QString& path) {
  TfrScreen screen;
  TTvrPlayer player(revision, screen);
  std::vector<QString> errors;
  int ended = 0;
  QObject::connect(&player, &TTvrPlayer::PlaybackError, [&](const QString& m) { errors.push_back(m); });
  QObject::connect(&player, &TTvrPlayer::PlaybackEnded, [&] { ++ended; });
  player.Open(path);
  player.Play();
  QElapsedTimer timer;
  timer.start();
  while (ended == 0 && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // The worker's word comes after the walk has passed the frame.
  while (errors.empty() && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return errors;
}

}  // namespace

// A picture that cannot be decoded is named alike by both revisions: the
// file, the reason, the record and its byte; R3 stops there, R4 plays on.
TEST(ControllerBothRevisions, AnUndecodablePictureIsNamedAlike) {
  QTemporaryDir dir;
  struct TRow {
    const char* Name;
    test::TBomb Kind;
    const char* Says;
  };
  const TRow rows[] = {
      {"key frame bomb", test::TBomb::KeyFrames, "the image inflates past the 9270 bytes its BMP headers declare"},
      {"delta script bomb", test::TBomb::DeltaFrames, "the delta script inflates past 102616 bytes"},
      {"2 GB Size", test::TBomb::HugeSize, "frame payload of 2000000000 bytes is larger than any picture's"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const QString path = dir.filePath("bomb.tvr");
    const std::vector<int64_t> offsets = test::WriteBombRecording(path.toStdString(), row.Kind, 2, 40);
    const std::vector<QString> r3 = ErrorsPlaying(TRevision::R3, path);
    const std::vector<QString> r4 = ErrorsPlaying(TRevision::R4, path);
    ASSERT_EQ(r3.size(), 1u);
    ASSERT_EQ(r4.size(), 1u);
    EXPECT_EQ(r4[0], r3[0]);
    EXPECT_TRUE(r3[0].startsWith(path + ": " + row.Says)) << r3[0].toStdString();
    EXPECT_TRUE(r3[0].endsWith("(record 2 at byte " + QString::number(offsets[1]) + ")")) << r3[0].toStdString();
  }
}
