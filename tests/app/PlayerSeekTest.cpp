// End-to-end: jumping about a recording in the real programs, with real key
// presses and clicks on a private X desktop. After every jump the picture on
// screen is, pixel for pixel, the one the seek engine decodes for that moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstring>
#include <memory>

#include "Desktop.h"
#include "TestRecording.h"
#include "core/SeekEngine.h"
#include "core/TimeText.h"
#include "core/TvrWriter.h"
#include "image/BmpImage.h"
#include "view/AreaShrink.h"

using namespace tvr::test;

namespace {

constexpr int kToolBarHeight = 29;
constexpr int kSeekRowHeight = 24;
constexpr int kStatusBarHeight = 19;
constexpr int kFrames = 40, kFrameMs = 250;  // 10 seconds
const QSize kPicture(640, 480);

class PlayerSeek : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDesktop.Error().isEmpty()) << FDesktop.Error().toStdString();
    FProgram = FDir.filePath(GetParam());
    ASSERT_TRUE(QFile::copy(QStringLiteral(TVR_BINARY_DIR "/app/") + GetParam(), FProgram));
    FRecording = FDir.filePath("jumps.tvr");
    FPictures = WriteNumberedRecording(FRecording, {kPicture, kFrames, kFrameMs, 8});
  }

  std::unique_ptr<QProcess> Start(const QStringList& arguments) {
    auto process = FDesktop.Start(FProgram, arguments, FRuntime.path());
    EXPECT_NE(process->processId(), 0) << "did not start";
    return process;
  }

  // The main window, once it shows the open file's name before its caption.
  QString MainWindow(const QProcess& process) {
    QString found;
    WaitUntil([&] {
      for (const QString& w : FDesktop.Windows(process.processId())) {
        if (FDesktop.Name(w).startsWith("jumps.tvr — Tevrin Player ver 0.9")) found = w;
      }
      return !found.isEmpty();
    });
    return found;
  }

  QImage ViewPixels(const QString& window) const {
    const QRect inside = FDesktop.Geometry(window);
    return FDesktop.Grab().copy(inside.adjusted(0, kToolBarHeight + kSeekRowHeight, 0, -kStatusBarHeight));
  }

  // The view as it must look at ms: the engine's picture at its natural
  // size, centred on black.
  QImage ExpectedAt(int64_t ms) {
    const tvr::TStill still = FEngine->PictureAt(ms);
    QImage view(800, 528, QImage::Format_RGB32);
    view.fill(Qt::black);
    const QImage picture = tvr::LoadBmpImage(still.Bmp.data(), still.Bmp.size());
    QPainter(&view).drawImage((800 - picture.width()) / 2, (528 - picture.height()) / 2, picture);
    return view;
  }

  bool Shows(const QString& window, int64_t ms) {
    const QImage expected = ExpectedAt(ms);
    return WaitUntil([&] { return SamePixels(ViewPixels(window), expected); }, 15000);
  }

  TProgramTestTurn FTurn;  // first: taken before, and given back after, everything below
  TDesktop FDesktop;
  QTemporaryDir FDir;
  QTemporaryDir FRuntime;
  QString FProgram;
  QString FRecording;
  std::vector<QImage> FPictures;
  std::unique_ptr<tvr::TSeekEngine> FEngine;
};

TEST_P(PlayerSeek, EveryJumpShowsTheExactPicture) {
  FEngine = std::make_unique<tvr::TSeekEngine>(FRecording.toStdString());
  auto player = Start({"--start=3.3", "--pause", FRecording});
  const QString window = MainWindow(*player);
  ASSERT_FALSE(window.isEmpty());
  EXPECT_TRUE(Shows(window, 3300)) << "--start with --pause";

  // Each key from where the one before left it; paused all along.
  const struct {
    const char* keys;
    int64_t ms;
  } steps[] = {
      {"Right", 8300}, {"Left", 3300},  {"Up", 10000},   {"Down", 0},    {"End", 10000},
      {"Home", 0},     {"period", 250}, {"period", 500}, {"comma", 250}, {"Right", 5250},
      {"comma", 5000}, {"End", 10000},  {"comma", 9500}, {"Home", 0},
  };
  for (const auto& step : steps) {
    FDesktop.Keys(window, step.keys);
    EXPECT_TRUE(Shows(window, step.ms)) << step.keys << " to " << step.ms << " ms";
  }

  // A click on the seek bar jumps there and stays paused: the picture is
  // one of the recording's, and it holds.
  FDesktop.Click(window, QPoint(300, kToolBarHeight + kSeekRowHeight / 2));
  int shown = -1;
  EXPECT_TRUE(WaitUntil([&] {
    const QImage view = ViewPixels(window);
    shown = FrameNumberOf(view.pixelColor(400, 264));
    return shown > 0 && shown < kFrames && SamePixels(view, ExpectedAt(int64_t(shown) * kFrameMs));
  })) << "a click on the seek bar";
  QThread::msleep(600);
  EXPECT_TRUE(SamePixels(ViewPixels(window), ExpectedAt(int64_t(shown) * kFrameMs))) << "still paused";

  // Space plays on from there; '.' pauses on the next picture.
  FDesktop.Keys(window, "space");
  EXPECT_TRUE(WaitUntil([&] { return FrameNumberOf(ViewPixels(window).pixelColor(400, 264)) > shown + 1; }))
      << "plays on from the jump";
  FDesktop.Keys(window, "period");
  QThread::msleep(600);
  const int paused = FrameNumberOf(ViewPixels(window).pixelColor(400, 264));
  // Exact once the word over the picture's corner has faded.
  EXPECT_TRUE(WaitUntil([&] { return SamePixels(ViewPixels(window), ExpectedAt(int64_t(paused) * kFrameMs)); }));
  QThread::msleep(600);
  EXPECT_EQ(FrameNumberOf(ViewPixels(window).pixelColor(400, 264)), paused) << "'.' pauses";

  FDesktop.Keys(window, "q");
  ASSERT_TRUE(player->waitForFinished(30000));
  EXPECT_EQ(player->exitCode(), 0);
}

// Hovering the seek bar shows above it the picture of the moment under the
// pointer, exactly the seek engine's, shrunk, and the window of it is named
// with that moment; moving on shows a later one.
TEST_P(PlayerSeek, HoveringTheSeekBarPreviewsTheMoment) {
  FEngine = std::make_unique<tvr::TSeekEngine>(FRecording.toStdString());
  auto player = Start({"--pause", FRecording});
  const QString window = MainWindow(*player);
  ASSERT_FALSE(window.isEmpty());
  const QRect inside = FDesktop.Geometry(window);
  const QSize small(144, 108);  // 640 x 480 within 192 x 108
  int64_t before = -1;
  for (const int x : {150, 450}) {
    const QPoint pointer(x, kToolBarHeight + kSeekRowHeight / 2);
    FDesktop.MoveMouse(window, pointer);
    int64_t shownMs = -1;
    QRect place;
    const bool shown = WaitUntil(
        [&] {
          for (const QString& w : FDesktop.Windows(player->processId())) {
            const QString name = FDesktop.Name(w);
            if (!name.startsWith(QStringLiteral("Preview "))) continue;
            const std::optional<int64_t> ms = tvr::ParseTimeText(name.mid(8).toStdString());
            if (!ms || *ms <= before) return false;
            const tvr::TStill still = FEngine->PictureAt(*ms);
            const QImage expected = tvr::AreaShrink(tvr::LoadBmpImage(still.Bmp.data(), still.Bmp.size()), small);
            place = FDesktop.Geometry(w);
            const QImage grab = FDesktop.Grab().copy(place);
            for (int dx = 0; dx + small.width() <= grab.width(); ++dx) {
              if (SamePixels(grab.copy(QRect(QPoint(dx, 2), small)), expected)) {
                shownMs = *ms;
                return true;
              }
            }
          }
          return false;
        },
        15000);
    ASSERT_TRUE(shown) << "no preview of the moment under x = " << x;
    // Off the bar, its middle at the pointer.
    EXPECT_FALSE(place.contains(inside.topLeft() + pointer)) << x;
    EXPECT_NEAR(place.center().x(), inside.left() + x, 2) << x;
    EXPECT_GT(shownMs, before) << x;
    EXPECT_LT(shownMs, kFrames * kFrameMs) << x;
    before = shownMs;
  }
  // Off the bar, the preview goes.
  FDesktop.MoveMouse(window, QPoint(400, 300));
  EXPECT_TRUE(WaitUntil([&] {
    for (const QString& w : FDesktop.Windows(player->processId()))
      if (FDesktop.Name(w).startsWith(QStringLiteral("Preview "))) return false;
    return true;
  }));

  FDesktop.Keys(window, "q");
  ASSERT_TRUE(player->waitForFinished(30000));
  EXPECT_EQ(player->exitCode(), 0);
}

// 1:1 opens on the part of the screen that changed last, not on its middle.
TEST_P(PlayerSeek, ActualSizeOpensWhereTheScreenChangedLast) {
  auto bmp = [](const QImage& image) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return std::vector<uint8_t>(buffer.data().begin(), buffer.data().end());
  };
  QImage picture(1600, 1200, QImage::Format_RGB32);
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(x % 251, y % 241, (x / 7 + y / 5) % 256));
  const std::vector<uint8_t> first = bmp(picture);
  // A word typed about (1000, 700), twice, well after the key frame: a
  // window thread slow to take the pictures cannot see it in one with it.
  const QRect typed(950, 690, 101, 21);
  QPainter(&picture).fillRect(typed, Qt::gray);
  const std::vector<uint8_t> second = bmp(picture);
  QPainter(&picture).fillRect(typed, Qt::white);
  const std::vector<uint8_t> third = bmp(picture);
  tvr::TTvrWriter writer;
  writer.AddKeyFrame(first, 300);
  writer.AddDeltaFrame(first, second, 300);
  writer.AddDeltaFrame(second, third, 100);
  const QString typing = FDir.filePath("typing.tvr");
  QFile out(typing);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(reinterpret_cast<const char*>(writer.Bytes().data()), qint64(writer.Bytes().size()));
  out.close();

  auto player = Start({typing});
  QString window;
  WaitUntil([&] {
    for (const QString& w : FDesktop.Windows(player->processId()))
      if (FDesktop.Name(w).startsWith("typing.tvr — ")) window = w;
    return !window.isEmpty();
  });
  ASSERT_FALSE(window.isEmpty());
  // Played to its end (shrunk), then 1:1: the middle of the typed word, (1000,
  // 700), in the middle of the 800 x 528 view.
  QImage expected(800, 528, QImage::Format_RGB32);
  QPainter(&expected).drawImage(400 - 1000, 264 - 700, picture);
  QThread::msleep(1500);
  FDesktop.Keys(window, "z");
  EXPECT_TRUE(WaitUntil([&] { return SamePixels(ViewPixels(window), expected); }, 15000));

  FDesktop.Keys(window, "q");
  ASSERT_TRUE(player->waitForFinished(30000));
  EXPECT_EQ(player->exitCode(), 0);
}

// The first window is whole on the screen, and View → 200 % of a small
// recording shows it doubled pixel for pixel in a window that holds all of
// it, however near the screen's bottom the window was.
TEST_P(PlayerSeek, TwoHundredPercentIsSharpWholeAndOnTheScreen) {
  const QString small = FDir.filePath("small.tvr");
  const std::vector<QImage> pictures = WriteNumberedRecording(small, {QSize(320, 240), 4, 250, 8});
  auto player = Start({"--pause", small});
  QString window;
  WaitUntil([&] {
    for (const QString& w : FDesktop.Windows(player->processId()))
      if (FDesktop.Name(w).startsWith("small.tvr — ")) window = w;
    return !window.isEmpty();
  });
  ASSERT_FALSE(window.isEmpty());
  const QRect screen(QPoint(), FDesktop.Grab().size());
  const auto outer = [&] {
    const QList<int> frame = FDesktop.FrameExtents(window);  // left, right, top, bottom
    const QRect inside = FDesktop.Geometry(window);
    return frame.size() == 4 ? inside.adjusted(-frame[0], -frame[2], frame[1], frame[3]) : inside;
  };
  EXPECT_TRUE(screen.contains(outer())) << "first window";

  FDesktop.Run("xdotool", {"windowmove", window, "200", QString::number(screen.height() - 400)});
  FDesktop.Keys(window, "alt+2");
  const QImage doubled = pictures.front().scaled(640, 480);  // whole pixels, no smoothing
  QImage view;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const QRect inside = FDesktop.Geometry(window);
        view = FDesktop.Grab().copy(inside.adjusted(0, kToolBarHeight + kSeekRowHeight, 0, -kStatusBarHeight));
        return view.size() == QSize(640, 480) && SamePixels(view, doubled);
      },
      15000))
      << "the view is " << view.width() << " x " << view.height();
  EXPECT_TRUE(screen.contains(outer())) << "after 200 %";

  FDesktop.Keys(window, "q");
  ASSERT_TRUE(player->waitForFinished(30000));
  EXPECT_EQ(player->exitCode(), 0);
}

// At 2x a 10-second recording whose voice is a steady tone is heard for 5
// seconds, at the tone's own pitch.
TEST_P(PlayerSeek, TwiceAsFastTheVoiceTakesHalfTheTimeAtItsPitch) {
  constexpr int kToneHz = 500;
  const QString toned = FDir.filePath("tone.tvr");
  WriteNumberedRecording(toned, {kPicture, kFrames, kFrameMs, 8, kToneHz});
  FEngine = std::make_unique<tvr::TSeekEngine>(toned.toStdString(), tvr::TSeekOptions{.BuildCheckpoints = false});
  const QString heardFile = FDir.filePath("heard.raw");
  QProcess listener;
  listener.setStandardOutputFile(heardFile);
  listener.start("parec", {"-d", qEnvironmentVariable("TVR_NULL_SINK", "tvr_null") + ".monitor", "--raw",
                           "--format=s16le", "--rate=8000", "--channels=1", "--latency-msec=10"});
  ASSERT_TRUE(listener.waitForStarted(10000));
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(heardFile).size() > 1600; })) << "the sink monitor is silent";
  auto player = Start({"--speed=2", toned});
  // 5 seconds of voice and some time either side, 16 bytes a millisecond.
  const qint64 until = QFileInfo(heardFile).size() + 8000 * 16;
  EXPECT_TRUE(WaitUntil([&] { return QFileInfo(heardFile).size() >= until; }, 60000));
  player->terminate();
  player->waitForFinished(10000);
  listener.terminate();
  listener.waitForFinished(10000);

  QFile file(heardFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  std::vector<int16_t> heard(static_cast<size_t>(bytes.size()) / 2);
  std::memcpy(heard.data(), bytes.constData(), heard.size() * 2);
  // 20 ms windows: the first and the last that carry the tone, and the
  // zero crossings in between.
  constexpr size_t kWindow = 160;
  auto voiced = [&](size_t at) {
    double sum = 0;
    for (size_t i = at; i < at + kWindow; ++i) sum += double(heard[i]) * heard[i];
    return std::sqrt(sum / kWindow) > 1000;
  };
  size_t first = heard.size(), last = 0;
  for (size_t at = 0; at + kWindow <= heard.size(); at += kWindow) {
    if (!voiced(at)) continue;
    first = std::min(first, at);
    last = at + kWindow;
  }
  ASSERT_LT(first, last) << "the voice is heard";
  const double heardMs = double(last - first) / 8.0;
  const double voiceMs = double(FEngine->Timeline().VoiceSamples()) / 8.0;  // whole blocks, a little under 10 s
  EXPECT_NEAR(heardMs, voiceMs / 2, voiceMs / 2 * 0.03) << voiceMs << " ms of voice at 2x";
  size_t crossings = 0, voicedSamples = 0;
  for (size_t at = first; at + kWindow <= last; at += kWindow) {
    if (!voiced(at)) continue;
    voicedSamples += kWindow;
    for (size_t i = at + 1; i < at + kWindow; ++i) crossings += (heard[i - 1] < 0) != (heard[i] < 0);
  }
  const double hz = double(crossings) / 2.0 / (double(voicedSamples) / 8000.0);
  EXPECT_NEAR(hz, kToneHz, kToneHz * 0.05) << "the pitch is kept";
}

INSTANTIATE_TEST_SUITE_P(Programs, PlayerSeek, ::testing::Values("tevrin-player", "tevrin-player-r3"),
                         [](const auto& info) { return QString(info.param).replace('-', '_').toStdString(); });

// The command line's answers, without a window: help and version on stdout
// with status 0, a mistake named on stderr with status 2.
TEST(PlayerCommandLine, AnswersAndRefusesWithTheRightStatus) {
  const struct {
    QStringList arguments;
    int status;
    const char* says;  // on stdout for 0, on stderr for 2
  } cases[] = {
      {{"--help"}, 0, "--start=TIME"},
      {{"--version"}, 0, "tevrin-player"},
      {{"--bogus"}, 2, "unknown option '--bogus'"},
      {{"--speed=9"}, 2, "--speed: '9' is not a speed"},
      {{"--start=ten"}, 2, "--start: 'ten' is not a time"},
      {{"a.tvr", "b.tvr"}, 2, "one recording at a time"},
  };
  for (const char* program : {"tevrin-player", "tevrin-player-r3"}) {
    for (const auto& c : cases) {
      QProcess process;
      QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
      env.remove("DISPLAY");  // none needed
      env.insert("QT_QPA_PLATFORM", "offscreen");
      process.setProcessEnvironment(env);
      process.start(QStringLiteral(TVR_BINARY_DIR "/app/") + program, c.arguments);
      ASSERT_TRUE(process.waitForFinished(10000)) << program;
      EXPECT_EQ(process.exitCode(), c.status) << program << " " << c.arguments.join(' ').toStdString();
      const QString out =
          QString::fromLocal8Bit(c.status == 0 ? process.readAllStandardOutput() : process.readAllStandardError());
      EXPECT_TRUE(out.contains(c.says)) << program << ": " << out.toStdString();
    }
  }
}

}  // namespace
