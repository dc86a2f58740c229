// End-to-end: the real programs on a private X desktop with a window manager,
// driven by real input events, looked at on the screen and listened to on
// the null sink's monitor.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "Desktop.h"
#include "TestRecording.h"
#include "core/FileStream.h"
#include "core/RecordWalker.h"
#include "testkit/BombRecordings.h"
#include "voice/SignalMath.h"
#include "voicedec/VoiceDecoder.h"

using namespace tvr::test;

namespace {

constexpr int kToolBarHeight = 29;
constexpr int kSeekRowHeight = 24;  // under the toolbar: the seek bar, the time and the volume
constexpr int kStatusBarHeight = 19;
const QRgb kToolBarGrey = qRgb(0x80, 0x80, 0x80);
const QPoint kPlay(94, 15), kPause(116, 15), kStop(138, 15), kCheckBox(165, 14), kOpen(40, 15);
const QPoint kBareToolBar(4, 14);  // a spot of the toolbar no control covers

// How many pixels differ between two looks at the same place; looks that
// cannot be compared count as wholly changed.
constexpr qsizetype kCaretPixels = 40;  // a blinking text caret, with room
qsizetype ChangedPixels(const QImage& a, const QImage& b) {
  if (a.isNull() || a.size() != b.size()) return std::numeric_limits<qsizetype>::max();
  qsizetype changed = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) changed += a.pixel(x, y) != b.pixel(x, y);
  }
  return changed;
}

class PlayerProgram : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDesktop.Error().isEmpty()) << FDesktop.Error().toStdString();
    // A copy of its own, so the settings file beside it is this test's.
    FProgram = FDir.filePath(GetParam());
    ASSERT_TRUE(QFile::copy(QStringLiteral(TVR_BINARY_DIR "/app/") + GetParam(), FProgram));
  }

  QString Caption() const {
    return QString(GetParam()).endsWith("-r3") ? "Tevrin Player ver 0.9 (R3)" : "Tevrin Player ver 0.9 (R4)";
  }
  QString Path(const char* name) const { return FDir.filePath(name); }

  std::unique_ptr<QProcess> Start(const QStringList& arguments) {
    auto process = FDesktop.Start(FProgram, arguments, FRuntime.path());
    EXPECT_NE(process->processId(), 0) << "did not start";
    return process;
  }

  // The main window, once it is shown.
  QString MainWindow(const QProcess& process) {
    QString found;
    WaitUntil([&] {
      for (const QString& w : FDesktop.Windows(process.processId())) {
        // The caption alone, or after the open file's name.
        const QString name = FDesktop.Name(w);
        if (name == Caption() || name.endsWith(QStringLiteral(" — ") + Caption())) found = w;
      }
      return !found.isEmpty();
    });
    return found;
  }

  // Closes the window with the window manager's own key, as a user does.
  void CloseAndWait(QProcess& process, const QString& window) {
    FDesktop.Keys(window, "alt+F4");
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
  }

  QRect View(const QString& window) const {
    const QRect inside = FDesktop.Geometry(window);
    return inside.adjusted(0, kToolBarHeight + kSeekRowHeight, 0, -kStatusBarHeight);
  }
  QImage ViewPixels(const QString& window) const { return FDesktop.Grab().copy(View(window)); }
  QRgb Pixel(const QString& window, QPoint at) const {
    return FDesktop.Grab().pixel(FDesktop.Geometry(window).topLeft() + at);
  }
  int FrameShown(const QString& window) const {
    const QImage view = ViewPixels(window);
    return FrameNumberOf(view.pixelColor(view.width() / 2, view.height() / 2));
  }
  // The frame number once two looks some time apart agree.
  int SettledFrame(const QString& window) const {
    int settled = -1;
    WaitUntil([&] {
      const int before = FrameShown(window);
      QThread::msleep(400);
      settled = FrameShown(window);
      return before == settled;
    });
    return settled;
  }

  QByteArray Settings() const {
    QFile f(Path("Zizor.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
  }

  TProgramTestTurn FTurn;  // first: taken before, and given back after, everything below
  TDesktop FDesktop;
  QTemporaryDir FDir;
  QTemporaryDir FRuntime;
  QString FProgram;
};

TEST_P(PlayerProgram, PlaysARecordingSeenThenSavesOnClose) {
  const std::vector<QImage> pictures = WriteNumberedRecording(Path("a.tvr"), {QSize(640, 480), 20, 100});
  auto player = Start({Path("a.tvr")});
  const QString window = MainWindow(*player);
  ASSERT_FALSE(window.isEmpty());
  EXPECT_EQ(FDesktop.Geometry(window).size(), QSize(800, 600));
  // Natural size, centred on black: 800 x 528 view, 640 x 480 picture at
  // 800 - 400 - 320 = 80 and 528 - 264 - 240 = 24.
  QImage expected(800, 528, QImage::Format_RGB32);
  expected.fill(Qt::black);
  QPainter(&expected).drawImage(80, 24, pictures.back());
  EXPECT_TRUE(WaitUntil([&] { return SamePixels(ViewPixels(window), expected); }))
      << "the last frame is not shown as it should";

  CloseAndWait(*player, window);
  // The window's section first; the recordings opened follow in their own.
  EXPECT_TRUE(Settings().startsWith("[Window]\nWindowState=0\nShow ToolBar=1\n[Recent Files]\nFile1=" +
                                    QFileInfo(Path("a.tvr")).absoluteFilePath().toUtf8() + "\n"))
      << Settings().toStdString();
}

// The demo's voice as the program plays it, heard on the null sink's monitor
// and laid against the voice decoded on its timeline: every voiced 50 ms
// segment is there, in order, with no silence the recording does not have,
// also while the machine is busy and while the window thread is held up: the
// voice is queued in the sound server, which plays it whatever the program's
// threads are doing.
class PlayerVoice : public PlayerProgram {
 protected:
  static std::vector<int16_t> DemoVoice(int64_t& durationMs) {
    std::vector<int16_t> voice;
    std::size_t end = 0;
    tvr::TFileStream stream(Demo(), tvr::TFileStream::Share::Shared);
    tvr::TTimeline timeline;
    tvr::TRecordWalker walker(stream, timeline);
    tvr::TVoiceDecoder decoder(tvr::VoiceFormat(tvr::TSelectCodec::GSM610));
    tvr::TRecord record;
    while (walker.Next(record) == tvr::ReadStatus::Ok) {
      const int64_t startMs = timeline[record.Index].StartMs;
      durationMs = startMs + std::max(0, record.Header.Delay);
      if (record.Header.Kind != tvr::rkVoice) continue;
      std::vector<int16_t> samples;
      decoder.Decode(record.Payload.data(), record.Payload.size(), samples);
      // Each record from its start, or after the one before it if that is
      // still playing, as the voice is played.
      const auto at = std::max(static_cast<size_t>(startMs * 8), end);
      end = at + samples.size();
      voice.resize(std::max(voice.size(), end));
      std::copy(samples.begin(), samples.end(), voice.begin() + static_cast<std::ptrdiff_t>(at));
    }
    return voice;
  }
  static std::string Demo() { return TVR_BINARY_DIR "/app/demo.tvr"; }

  // The monitor of the null sink hears what the program plays, from its
  // start until the whole recording and a second and a half more have passed
  // (counted in what the monitor delivered, so a slow start cannot cut the
  // end off).
  TVoiceHeard Listen(const char* name) {
    int64_t durationMs = 0;
    const std::vector<int16_t> voice = DemoVoice(durationMs);
    EXPECT_GT(voice.size(), 8000u * 5);
    QProcess listener;
    const QString sink = qEnvironmentVariable("TVR_NULL_SINK", "tvr_null");
    listener.setStandardOutputFile(Path(name));
    listener.start("parec", {"-d", sink + ".monitor", "--raw", "--format=s16le", "--rate=8000", "--channels=1",
                             "--latency-msec=10"});
    EXPECT_TRUE(listener.waitForStarted(10000));
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(Path(name)).size() > 1600; })) << "the sink monitor is silent";
    auto player = Start({QString::fromStdString(Demo())});
    const QString window = MainWindow(*player);
    EXPECT_FALSE(window.isEmpty());
    const qint64 until = QFileInfo(Path(name)).size() + (durationMs + 1500) * 16;
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(Path(name)).size() >= until; }, 60000));
    CloseAndWait(*player, window);
    listener.terminate();
    listener.waitForFinished(10000);
    QFile heardFile(Path(name));
    EXPECT_TRUE(heardFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = heardFile.readAll();
    std::vector<int16_t> captured(static_cast<size_t>(bytes.size()) / 2);
    std::memcpy(captured.data(), bytes.constData(), captured.size() * 2);
    return HearVoice(captured, voice);
  }

  void ExpectWhole(const char* condition) {
    TVoiceHeard heard = Listen("heard.raw");
    // A run that the test host itself held up past what a desktop does (a
    // machine shared with other work) is heard once more.
    if (heard.Heard * 100 < heard.Voiced * 99) heard = Listen("heard-again.raw");
    std::printf("%s, %s: %zu of %zu voiced segments heard, longest gap %.0f ms (the voice's own %.0f ms)\n", GetParam(),
                condition, heard.Heard, heard.Voiced, heard.LongestGapMs, heard.OwnLongestGapMs);
    ASSERT_GE(heard.Voiced, 100u);
    EXPECT_TRUE(heard.InOrder);
#ifndef TVR_SANITIZED
    // A sanitized build runs several times slower than any user's, so there
    // only the order is held to.
    EXPECT_GE(heard.Heard * 100, heard.Voiced * 99);
    EXPECT_LE(heard.LongestGapMs, heard.OwnLongestGapMs + 150);
#endif
  }
};

TEST_P(PlayerVoice, SpeaksTheDemoWholeInOrderWithoutGaps) { ExpectWhole("a quiet machine"); }

TEST_P(PlayerVoice, SpeaksTheDemoWholeWhileTwoProcessesKeepTheCoresBusy) {
  std::vector<std::unique_ptr<QProcess>> busy;
  for (int i = 0; i < 2; ++i) {
    busy.push_back(std::make_unique<QProcess>());
    busy.back()->setStandardOutputFile(QProcess::nullDevice());
    busy.back()->start("yes", {});
    ASSERT_TRUE(busy.back()->waitForStarted(10000));
  }
  ExpectWhole("two busy processes");
  for (auto& process : busy) {
    process->kill();
    process->waitForFinished(10000);
  }
}

TEST_P(PlayerVoice, SpeaksTheDemoWholeWhileTheWindowThreadStalls) {
  // 300 ms every 2 s: far longer than what the sound server keeps ahead of
  // the speaker.
  qputenv("TVR_TEST_STALL", "300/2000");
  ExpectWhole("the window thread stalled 300 ms every 2 s");
  qunsetenv("TVR_TEST_STALL");
}

TEST_P(PlayerProgram, ShrinksALargeRecordingToFit) {
  const std::vector<QImage> pictures = WriteNumberedRecording(Path("big.tvr"), {QSize(1024, 768), 5, 100});
  auto player = Start({Path("big.tvr")});
  const QString window = MainWindow(*player);
  ASSERT_FALSE(window.isEmpty());
  // 1024 x 768 in 800 x 528: wider in proportion, so height 528 and width
  // 528 * 1024 div 768 = 704, at left 800 - 400 - 352 = 48, top 0.
  const QRect place(48, 0, 704, 528);
  const QImage expected = pictures.back().scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  auto shown = [&] {
    const QImage view = ViewPixels(window);
    if (view.size() != QSize(800, 528)) return false;
    for (int y = 0; y < view.height(); ++y) {
      for (int x : {0, place.left() - 1, place.right() + 1, view.width() - 1}) {
        if (view.pixel(x, y) != qRgb(0, 0, 0)) return false;  // black margins
      }
      for (int x : {place.left(), place.right()}) {
        if (view.pixel(x, y) == qRgb(0, 0, 0)) return false;  // picture edges
      }
    }
    double difference = 0;
    for (int y = 0; y < place.height(); ++y) {
      for (int x = 0; x < place.width(); ++x) {
        const QRgb a = view.pixel(place.left() + x, y), b = expected.pixel(x, y);
        difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
      }
    }
    return difference / (place.width() * place.height() * 3) < 4;
  };
  EXPECT_TRUE(WaitUntil(shown)) << "the last frame is not shown shrunk to fit";
  CloseAndWait(*player, window);
}

TEST_P(PlayerProgram, ButtonsAndTheAutoHidingToolbarThenTheStateComesBack) {
  WriteNumberedRecording(Path("c.tvr"), {QSize(320, 240), 80, 100, 10});
  auto player = Start({Path("c.tvr")});
  const QString window = MainWindow(*player);
  ASSERT_FALSE(window.isEmpty());
  ASSERT_TRUE(WaitUntil([&] { return FrameShown(window) >= 3; }));

  FDesktop.Click(window, kPause);
  const int paused = SettledFrame(window);
  QThread::msleep(1000);
  EXPECT_EQ(FrameShown(window), paused) << "paused pictures do not move on";
  FDesktop.Click(window, kPlay);
  EXPECT_TRUE(WaitUntil([&] { return FrameShown(window) > paused; })) << "play goes on after a pause";
  ASSERT_TRUE(WaitUntil([&] { return FrameShown(window) >= 15; }));
  FDesktop.Click(window, kStop);
  EXPECT_EQ(SettledFrame(window), 0) << "stop shows the first picture";
  FDesktop.Click(window, kPlay);
  EXPECT_TRUE(WaitUntil([&] {
    const int shown = FrameShown(window);
    return shown > 0 && shown < 15;
  })) << "play starts again after a stop";

  // Clearing the box hides toolbar, status bar and border at once; the
  // picture takes the border's room. From then on the top of the view brings
  // them back and the rest of it hides them again.
  const QRect inside = FDesktop.Geometry(window);
  const QList<int> frame = FDesktop.FrameExtents(window);
  ASSERT_EQ(frame.size(), 4);
  const QRect outer = inside.adjusted(-frame[0], -frame[2], frame[1], frame[3]);
  auto hidden = [&] {
    return FDesktop.FrameExtents(window) == QList<int>({0, 0, 0, 0}) && FDesktop.Geometry(window) == outer &&
           Pixel(window, kBareToolBar) != kToolBarGrey;
  };
  auto shown = [&] {
    return FDesktop.FrameExtents(window) == frame && FDesktop.Geometry(window) == inside &&
           Pixel(window, kBareToolBar) == kToolBarGrey;
  };
  FDesktop.Click(window, kCheckBox);
  EXPECT_TRUE(WaitUntil(hidden)) << "the cleared box hides everything";
  FDesktop.MoveMouse(window, QPoint(400, 300));
  EXPECT_TRUE(hidden());
  FDesktop.MoveMouse(window, QPoint(400, 5));
  EXPECT_TRUE(WaitUntil(shown)) << "everything comes back at the top of the view";
  FDesktop.MoveMouse(window, QPoint(400, 300));
  EXPECT_TRUE(WaitUntil(hidden)) << "and goes again below it";
  FDesktop.MoveMouse(window, QPoint(400, 5));
  EXPECT_TRUE(WaitUntil(shown));

  // Maximised by the window manager's title bar, then closed.
  FDesktop.DoubleClickScreen(QPoint(inside.left() + 300, inside.top() - frame[2] / 2));
  ASSERT_TRUE(WaitUntil([&] { return FDesktop.Maximized(window); }));
  CloseAndWait(*player, window);
  EXPECT_TRUE(Settings().startsWith("[Window]\nWindowState=2\nShow ToolBar=0\n")) << Settings().toStdString();

  // The next start is maximised with the box cleared, which acts only at the
  // first mouse move over the view.
  auto again = Start({});
  const QString next = MainWindow(*again);
  ASSERT_FALSE(next.isEmpty());
  EXPECT_TRUE(WaitUntil([&] { return FDesktop.Maximized(next); }));
  // Drawn at the maximised size, the toolbar is still there.
  EXPECT_TRUE(WaitUntil([&] { return Pixel(next, kBareToolBar) == kToolBarGrey; }));
  FDesktop.MoveMouse(next, QPoint(400, 500));
  EXPECT_TRUE(WaitUntil([&] {
    return FDesktop.FrameExtents(next) == QList<int>({0, 0, 0, 0}) && Pixel(next, kBareToolBar) != kToolBarGrey;
  }));
  FDesktop.MoveMouse(next, QPoint(400, 5));
  EXPECT_TRUE(WaitUntil([&] { return Pixel(next, kBareToolBar) == kToolBarGrey; }));
  CloseAndWait(*again, next);
  EXPECT_TRUE(Settings().startsWith("[Window]\nWindowState=2\nShow ToolBar=0\n")) << Settings().toStdString();
}

// Keys pressed on the real window: what each changes is said over the
// picture's top left corner and fades, leaving the picture exactly as it was.
TEST_P(PlayerProgram, WhatAKeyChangesIsSaidOverThePictureForAMoment) {
  const std::vector<QImage> pictures = WriteNumberedRecording(Path("k.tvr"), {QSize(640, 480), 40, 250});
  auto player = Start({"--pause", Path("k.tvr")});
  const QString window = MainWindow(*player);
  ASSERT_FALSE(window.isEmpty());
  QImage expected(800, 528, QImage::Format_RGB32);
  expected.fill(Qt::black);
  QPainter(&expected).drawImage(80, 24, pictures[0]);
  ASSERT_TRUE(WaitUntil([&] { return SamePixels(ViewPixels(window), expected); }));
  const QRect corner(0, 0, 400, 80);  // where the message is drawn
  const QRect rest(0, corner.bottom() + 1, 800, 528 - corner.height());
  for (const char* key : {"bracketright", "m", "9", "p", "z"}) {
    FDesktop.Keys(window, key);
    EXPECT_TRUE(WaitUntil([&] {
      const QImage view = ViewPixels(window);
      return !SamePixels(view.copy(corner), expected.copy(corner)) && SamePixels(view.copy(rest), expected.copy(rest));
    })) << key
        << ": said in the corner, the picture untouched";
    EXPECT_TRUE(WaitUntil([&] { return SamePixels(ViewPixels(window), expected); })) << key << ": and gone";
    if (QString(key) == "z") {  // back to fit, for the keys after it
      FDesktop.Keys(window, key);
      WaitUntil([&] { return SamePixels(ViewPixels(window), expected); });
    }
  }
  CloseAndWait(*player, window);
}

TEST_P(PlayerProgram, AMissingFileShowsAnErrorBoxAndTheWindowStaysUsable) {
  const std::vector<QImage> pictures = WriteNumberedRecording(Path("b.tvr"), {QSize(640, 480), 3, 100});
  ASSERT_TRUE(QDir().mkpath(Path("Zizor.ini")));  // settings that cannot be written
  auto player = Start({Path("missing.tvr")});
  const QString window = MainWindow(*player);
  ASSERT_FALSE(window.isEmpty());

  // The error box: a second window of the program, titled with its name.
  QString box;
  ASSERT_TRUE(WaitUntil([&] {
    for (const QString& w : FDesktop.Windows(player->processId())) {
      if (w != window && FDesktop.Name(w) == GetParam()) box = w;
    }
    return !box.isEmpty();
  }));
  const auto onlyTheMainWindow = [&] { return FDesktop.Windows(player->processId()) == QStringList{window}; };
  FDesktop.Keys(box, "Return");
  ASSERT_TRUE(WaitUntil(onlyTheMainWindow));

  // Still usable: the open dialog plays the file typed into it.
  FDesktop.Click(window, kOpen);
  QString dialog;
  ASSERT_TRUE(WaitUntil([&] {
    for (const QString& w : FDesktop.Windows(player->processId())) {
      if (w != window) dialog = w;
    }
    return !dialog.isEmpty();
  }));
  // Keys typed before the dialog has drawn itself can be lost: wait until its
  // list (in the middle) stands apart from its frame (the corner).
  ASSERT_TRUE(WaitUntil([&] {
    const QImage shown = FDesktop.Grab().copy(FDesktop.Geometry(dialog));
    return !shown.isNull() && shown.pixel(0, 0) != shown.pixel(shown.width() / 2, shown.height() / 2);
  }));
  // A slow program may still be working through the typed keys, and its name
  // completer may still list an earlier prefix: a Return then takes that
  // completion (a folder, which the dialog enters) instead of the file. So
  // Return waits until the dialog has settled (only the caret blinks), and
  // the name is typed afresh if the dialog is still there after all.
  const auto settled = [&] {
    const QImage before = FDesktop.Grab().copy(FDesktop.Geometry(dialog));
    QThread::msleep(300);
    return ChangedPixels(before, FDesktop.Grab().copy(FDesktop.Geometry(dialog))) < kCaretPixels;
  };
  for (int attempt = 0; attempt < 3 && !onlyTheMainWindow(); ++attempt) {
    FDesktop.Keys(dialog, "ctrl+a");
    FDesktop.Type(dialog, Path("b.tvr"));
    WaitUntil(settled);
    // With the completer's list up, the first Return only takes the
    // completion, as it does for a user.
    for (int press = 0; press < 2 && !onlyTheMainWindow(); ++press) {
      FDesktop.Keys(dialog, "Return");
      WaitUntil(onlyTheMainWindow, 5000);
    }
  }
  EXPECT_TRUE(onlyTheMainWindow());
  QImage expected(800, 528, QImage::Format_RGB32);
  expected.fill(Qt::black);
  QPainter(&expected).drawImage(80, 24, pictures.back());
  EXPECT_TRUE(WaitUntil([&] { return SamePixels(ViewPixels(window), expected); }));

  CloseAndWait(*player, window);
  const QStringList lines = QString::fromUtf8(player->readAllStandardError()).split('\n', Qt::SkipEmptyParts);
  const QString expectedStart =
      QString(GetParam()) + ": settings not saved: Cannot write settings file \"" + Path("Zizor.ini") + "\": ";
  EXPECT_EQ(lines.filter("settings").size(), 1) << lines.join('\n').toStdString();
  EXPECT_TRUE(!lines.isEmpty() && lines.filter("settings").value(0).startsWith(expectedStart))
      << lines.join('\n').toStdString();
}

// A recording of frames that claim far more than a picture: a jump to its
// end passes over all of them, and a close request right after it ends the
// player at once (a few seconds is the bound against a hang; the time it
// takes is measured in bench/).
TEST_P(PlayerProgram, ClosesWhenAskedRightAfterAJumpOverFramesClaimingTooMuch) {
  const struct {
    const char* Name;
    TBomb Kind;
    const char* Close;  // the request: q, or the window manager's close
  } rows[] = {
      {"50 key frames near the limit", TBomb::KeyFrames, "q"},
      {"50 delta frames near the limit", TBomb::DeltaFrames, "alt+F4"},
      {"80 M empty operations", TBomb::EmptyOps, "q"},
      {"a 2 GB Size", TBomb::HugeSize, "alt+F4"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    const QString file = Path("bomb.tvr");
    WriteBombRecording(file.toStdString(), row.Kind);
    auto player = Start({QStringLiteral("--pause"), file});
    const QString window = MainWindow(*player);
    ASSERT_FALSE(window.isEmpty());
    FDesktop.Keys(window, "End");
    QElapsedTimer closing;
    closing.start();
    FDesktop.Keys(window, row.Close);
    ASSERT_TRUE(player->waitForFinished(5000)) << "still running after a close request";
    std::printf("[ closed  ] %s, %s: %lld ms after the request\n", GetParam(), row.Name,
                static_cast<long long>(closing.elapsed()));
    EXPECT_EQ(player->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player->exitCode(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, PlayerVoice, ::testing::Values("tevrin-player", "tevrin-player-r3"),
                         [](const auto& info) { return QString(info.param).replace('-', '_').toStdString(); });
INSTANTIATE_TEST_SUITE_P(Programs, PlayerProgram, ::testing::Values("tevrin-player", "tevrin-player-r3"),
                         [](const auto& info) { return QString(info.param).replace('-', '_').toStdString(); });

}  // namespace
