// A real GStreamer player on a desktop of its own: gst-play-1.0 (playbin,
// the X video sink) opens a recording with a start position, which it seeks
// to once prerolled, and its window must show, pixel for pixel, the core's
// picture at that moment. The recording holds that picture from half a
// minute in, so a player that played from the start instead would not reach
// it in the time the test waits.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Desktop.h"
#include "core/SeekEngine.h"
#include "core/TvrWriter.h"
#include "demo/GsmEncode.h"
#include "pixels/BmpPixels.h"
#include "testkit/BmpBuild.h"

namespace fs = std::filesystem;
using namespace tvr;

namespace {

constexpr int kWidth = 320, kHeight = 240;

std::vector<int16_t> Tone(double seconds, double hertz) {
  std::vector<int16_t> samples(size_t(seconds * 8000));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(12000 * std::sin(2 * M_PI * hertz * i / 8000.0));
  return samples;
}

// A key frame and five deltas a second apart, a delta long after them (the
// picture the player is sent to), voice heard across the moment, and a last
// key frame at a minute.
void WriteRecording(const std::string& path) {
  test::TBmpLayout layout;
  layout.Width = kWidth;
  layout.Height = kHeight;
  TTvrWriter writer;
  std::vector<uint8_t> previous = test::MakePatternBmp(layout, 1);
  // A record's delay is the wait after it.
  writer.AddVoice(EncodeGsm610(Tone(0.5, 440)), 0);
  writer.AddKeyFrame(previous, 1000);
  for (int frame = 1; frame <= 6; ++frame) {
    // A few pixels of a few rows retyped, as a terminal does.
    std::vector<uint8_t> next = previous;
    for (const int row : {frame * 13 % kHeight, frame * 37 % kHeight, frame * 61 % kHeight}) {
      for (int x = 0; x < 40; ++x)
        next[test::kBmpHeadersSize + size_t(row) * kWidth * 3 + size_t(x + frame * 5) * 3] ^= 0xa5;
    }
    writer.AddDeltaFrame(previous, next, frame < 5 ? 1000 : frame == 5 ? 25000 : 10000);
    previous = next;
  }
  writer.AddVoice(EncodeGsm610(Tone(10, 300)), 20000);
  writer.AddKeyFrame(test::MakePatternBmp(layout, 2), 20000);
  writer.SaveToFile(path);
}

// The core's picture at ms as a Qt image (the colours the display shows).
QImage CorePicture(const std::string& path, int64_t ms) {
  TSeekEngine engine(path, TSeekOptions{.BuildCheckpoints = false});
  const TStill still = engine.PictureAt(ms);
  const TBmpPixels pixels(still.Bmp.data(), still.Bmp.size(), still.CutShort);
  QImage image(pixels.Width(), pixels.Height(), QImage::Format_RGB32);
  for (int y = 0; y < pixels.Height(); ++y) pixels.Row(y, reinterpret_cast<uint32_t*>(image.scanLine(y)));
  return image;
}

// The plugin from this build and the few of the system's a player uses, in
// a registry of the test's own.
QProcessEnvironment PluginEnvironment(const QString& folder) {
  const QString system = folder + "/system-plugins";
  QDir().mkpath(system);
  for (const char* plugin : {"coreelements", "typefindfunctions", "playback", "videoconvertscale", "audioconvert",
                             "audioresample", "volume", "ximagesink"}) {
    const fs::path file = fs::path(TVR_GST_SYSTEM_PLUGINS) / ("libgst" + std::string(plugin) + ".so");
    if (fs::exists(file)) fs::create_symlink(file, fs::path(system.toStdString()) / file.filename());
  }
  QProcessEnvironment env;
  env.insert("GST_PLUGIN_SYSTEM_PATH_1_0", system);
  env.insert("GST_PLUGIN_PATH_1_0", TVR_BINARY_DIR "/gst-plugins");
  env.insert("GST_REGISTRY_1_0", folder + "/registry.bin");
  return env;
}

int DifferentPixels(const QImage& a, const QImage& b) {
  int different = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) different += (a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff);
  }
  return different;
}

TEST(GstPlayerTest, GstPlayShowsTheExactPictureAfterASeek) {
  test::TDesktop desktop;
  ASSERT_EQ(desktop.Error(), "");
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const std::string path = (folder.path() + "/seek.tvr").toStdString();
  WriteRecording(path);

  // The moment: between the long-waited delta and the last key frame.
  int64_t moment = 0;
  {
    TSeekEngine engine(path, TSeekOptions{.BuildCheckpoints = false});
    ASSERT_EQ(engine.FrameCount(), 8u);
    moment = (engine.Frame(6).StartMs + engine.Frame(7).StartMs) / 2;
    ASSERT_GT(engine.Frame(6).StartMs, 20000);
  }
  const QImage expected = CorePicture(path, moment);
  ASSERT_EQ(expected.size(), QSize(kWidth, kHeight));
  ASSERT_NE(DifferentPixels(expected, CorePicture(path, 0)), 0);

  char start[32];
  std::snprintf(start, sizeof start, "%.3f", double(moment) / 1000);
  const std::unique_ptr<QProcess> player =
      desktop.Start("gst-play-1.0",
                    {"--no-interactive", "--videosink=ximagesink", "--audiosink=fakesink", "--start-position", start,
                     QString::fromStdString(path)},
                    folder.path(), PluginEnvironment(folder.path()));
  ASSERT_EQ(player->state(), QProcess::Running);

  // The window shows the moment's picture once the seek is done.
  QString window;
  QRect inside;
  int different = -1;
  const bool shown = test::WaitUntil(
      [&] {
        if (window.isEmpty()) {
          const QStringList found = desktop.Run("xdotool", {"search", "--onlyvisible", "--name", "^gst-play-1.0$"})
                                        .Out.split('\n', Qt::SkipEmptyParts);
          if (found.isEmpty()) return false;
          window = found.first();
        }
        inside = desktop.Geometry(window);
        if (inside.size() != expected.size()) return false;
        different = DifferentPixels(desktop.Grab().copy(inside), expected);
        return different == 0;
      },
      15000);
  player->terminate();
  player->waitForFinished(5000);
  EXPECT_TRUE(shown) << "window " << window.toStdString() << " at " << inside.x() << "," << inside.y() << " size "
                     << inside.width() << "x" << inside.height() << ": " << different
                     << " pixels differ from the picture at " << moment << " ms; the player said:\n"
                     << player->readAllStandardOutput().toStdString() << player->readAllStandardError().toStdString();
}

}  // namespace
