// End-to-end: Find in the real programs on a private X desktop, driven by
// real key presses. The demo recording carries text on its screen; its
// index is built once by tvrtool into a cache folder both programs share.
// Other recordings, made here, are indexed by the programs themselves.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>
#include <set>

#include "Desktop.h"
#include "TestRecording.h"
#include "text/CropPrep.h"
#include "text/OcrEngine.h"
#include "text/TextRecording.h"

using namespace tvr::test;

namespace {

constexpr int kToolBarHeight = 29;
constexpr int kSeekRowHeight = 24;
constexpr int kStatusBarHeight = 19;
const QColor kFound(255, 128, 0);  // the seek bar's marks and the outline of the found words
const QColor kFindBarGround(0xF0, 0xF0, 0xF0);
// Pages of text after the word: far more than the reader gets through
// while the word is typed, on any machine.
constexpr int kBusyPages = 600;

QString Demo() { return QStringLiteral(TVR_BINARY_DIR "/app/demo.tvr"); }

// The moments tvrtool finds pattern at, in the shared index.
std::set<qint64> ToolHits(const QString& pattern) {
  QProcess tool;
  tool.start(QStringLiteral(TVR_BINARY_DIR "/tools/tvrtool"), {"search", "--json", pattern, Demo()});
  tool.waitForFinished(120000);
  std::set<qint64> starts;
  for (const QByteArray& line : tool.readAllStandardOutput().split('\n')) {
    if (!line.isEmpty()) starts.insert(QJsonDocument::fromJson(line).object().value("start_ms").toInteger());
  }
  return starts;
}

int FoundPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == kFound;
  }
  return n;
}

// Runs of marked columns along the seek row's middle.
int Marks(const QImage& row) {
  int runs = 0;
  bool in = false;
  for (int x = 0; x < row.width(); ++x) {
    const bool marked = row.pixelColor(x, row.height() / 2) == kFound;
    runs += marked && !in;
    in = marked;
  }
  return runs;
}

// Where the engine's English data is on this machine: the folders the
// programs look in, TESSDATA_PREFIX first.
QString EnglishData() {
  QStringList folders = {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                         "/usr/share/tessdata"};
  if (!qEnvironmentVariableIsEmpty("TESSDATA_PREFIX")) folders.prepend(qEnvironmentVariable("TESSDATA_PREFIX"));
  for (const QString& folder : folders) {
    if (QFile::exists(folder + "/eng.traineddata")) return folder + "/eng.traineddata";
  }
  return QString();
}

// All but the spaces, as OCR gives them and as a wrapped line breaks them.
QString Squeezed(QString text) { return text.remove(QRegularExpression("\\s")); }

// The programs on the private desktop: their main window and what it shows.
class FindWindow : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { ASSERT_TRUE(FDesktop.Error().isEmpty()) << FDesktop.Error().toStdString(); }

  std::unique_ptr<QProcess> Start(const QStringList& arguments, const QProcessEnvironment& extra = {}) {
    return FDesktop.Start(QStringLiteral(TVR_BINARY_DIR "/app/") + GetParam(), arguments, FRuntime.path(), extra);
  }

  QString MainWindow(const QProcess& process, const QString& fileName) {
    QString found;
    WaitUntil([&] {
      for (const QString& w : FDesktop.Windows(process.processId())) {
        if (FDesktop.Name(w).startsWith(fileName + " — Tevrin Player ver 0.9")) found = w;
      }
      return !found.isEmpty();
    });
    return found;
  }

  QImage SeekRow(const QString& window, const QImage& screen) const {
    const QRect inside = FDesktop.Geometry(window);
    return screen.copy(inside.x(), inside.y() + kToolBarHeight, inside.width(), kSeekRowHeight);
  }
  QImage SeekRow(const QString& window) const { return SeekRow(window, FDesktop.Grab()); }
  QImage View(const QString& window, const QImage& screen) const {
    const QRect inside = FDesktop.Geometry(window);
    return screen.copy(inside.adjusted(0, kToolBarHeight + kSeekRowHeight, 0, -kStatusBarHeight));
  }
  QImage View(const QString& window) const { return View(window, FDesktop.Grab()); }
  int FrameShown(const QString& window) const {
    const QImage view = View(window);
    return FrameNumberOf(view.pixelColor(view.width() / 2, view.height() / 2));
  }

  // What the find bar says, read off the screen by the engine: the bar is
  // the one patch of its light grey over the picture, and each run of rows
  // with ink in it (the typing line, the lines of its message) is read.
  QString FindBarText(const QString& window, const QImage& screen) {
    const QImage view = View(window, screen);
    QRect bar;
    for (int y = 0; y < view.height(); ++y) {
      for (int x = 0; x < view.width(); ++x) {
        if (view.pixelColor(x, y) == kFindBarGround) bar |= QRect(x, y, 1, 1);
      }
    }
    if (bar.width() < 8 || bar.height() < 8) return QString();
    // Inside the bar's frame, whose sides would join all its rows into one.
    const QImage grey = tvr::text::GreyRows(view.copy(bar.adjusted(3, 3, -3, -3)), 0, bar.height() - 6);
    if (!FEngine) FEngine = std::make_unique<tvr::text::TOcrEngine>("eng");
    QStringList read;
    for (int y = 0; y < grey.height();) {
      if (tvr::text::IsBlankRow(grey.constScanLine(y), grey.width())) {
        ++y;
        continue;
      }
      const int first = y;
      while (y < grey.height() && !tvr::text::IsBlankRow(grey.constScanLine(y), grey.width())) ++y;
      const tvr::text::TPreparedCrop crop = tvr::text::PrepareCrop(tvr::text::GreyRows(grey, first, y));
      if (crop.Image.isNull()) continue;
      for (const tvr::text::TOcrLine& line : FEngine->Read(crop.Image)) read << QString::fromStdString(line.Text);
    }
    return read.join(' ');
  }

  // With the find bar closed first: its typing line would take the q. A
  // reader still at work is let finish the screen in hand, at the lowest
  // priority on a machine that may be busy.
  void Quit(const QString& window, QProcess& player) {
    FDesktop.Keys(window, "Escape");
    FDesktop.Keys(window, "q");
    ASSERT_TRUE(player.waitForFinished(90000));
    EXPECT_EQ(player.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(player.exitCode(), 0);
  }

  TProgramTestTurn FTurn;
  TDesktop FDesktop;
  QTemporaryDir FRuntime;
  std::unique_ptr<tvr::text::TOcrEngine> FEngine;
};

class PlayerFind : public FindWindow {
 protected:
  static void SetUpTestSuite() {
    Cache = std::make_unique<QTemporaryDir>();
    // The programs and tvrtool all keep their indexes under it.
    qputenv("XDG_CACHE_HOME", Cache->path().toUtf8());
    QProcess tool;
    tool.start(QStringLiteral(TVR_BINARY_DIR "/tools/tvrtool"), {"index", Demo()});
    ASSERT_TRUE(tool.waitForFinished(300000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
  }
  static void TearDownTestSuite() { Cache.reset(); }

  static inline std::unique_ptr<QTemporaryDir> Cache;
};

TEST_P(PlayerFind, TypedTextIsFoundMarkedAndJumpedTo) {
  auto player = Start({"--pause", Demo()});
  const QString window = MainWindow(*player, "demo.tvr");
  ASSERT_FALSE(window.isEmpty());
  EXPECT_EQ(Marks(SeekRow(window)), 0) << "no marks before a search";

  const struct {
    const char* typed;  // as a user types it: another case, another spacing
    const char* same;   // what tvrtool is asked
  } cases[] = {
      {"NOTES.TXT", "notes.txt"},
      {"player demo", "Player demo"},
  };
  for (const auto& c : cases) {
    const std::set<qint64> hits = ToolHits(c.same);
    ASSERT_FALSE(hits.empty()) << c.same << " is in the demo's index";
    FDesktop.Keys(window, "ctrl+f");
    FDesktop.Keys(window, "ctrl+a BackSpace");
    FDesktop.Type(window, c.typed);
    // Marks at the hits' moments (two close together may touch).
    EXPECT_TRUE(WaitUntil([&] { return Marks(SeekRow(window)) >= std::min<int>(int(hits.size()), 2); }, 30000))
        << c.typed << ": " << Marks(SeekRow(window)) << " marks for " << hits.size() << " hits";
    // Enter goes to a hit and outlines the words; F3 and Shift+F3 go on and back.
    for (const char* key : {"Return", "F3", "shift+F3"}) {
      FDesktop.Keys(window, key);
      EXPECT_TRUE(WaitUntil([&] { return FoundPixels(View(window)) > 20; }, 15000)) << c.typed << ", " << key;
    }
    // Esc closes the bar: its marks and the outline go.
    FDesktop.Keys(window, "Escape");
    EXPECT_TRUE(WaitUntil([&] { return Marks(SeekRow(window)) == 0 && FoundPixels(View(window)) == 0; }, 15000))
        << c.typed << ": Esc closes";
  }
  FDesktop.Keys(window, "q");
  ASSERT_TRUE(player->waitForFinished(30000));
  EXPECT_EQ(player->exitCode(), 0);
}

// Recordings no index was made for: each test has a cache folder of its own
// where the program indexes them as they open.
class PlayerFindUnindexed : public FindWindow {
 protected:
  QString Path(const char* name) const { return FDir.filePath(name); }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env;
    env.insert("XDG_CACHE_HOME", Path("cache"));
    return env;
  }

  QTemporaryDir FDir;
};

TEST_P(PlayerFindUnindexed, MissingLanguageDataIsNamedInTheBarAndPlayingGoesOn) {
  WriteNumberedRecording(Path("plain.tvr"), {QSize(640, 480), 20, 100});
  // English is there, Korean is not.
  const QString english = EnglishData();
  ASSERT_FALSE(english.isEmpty()) << "no English data for the engine on this machine";
  ASSERT_TRUE(QDir().mkpath(Path("tessdata")));
  ASSERT_TRUE(QFile::link(english, Path("tessdata/eng.traineddata")));
  QProcessEnvironment env = Environment();
  env.insert("TESSDATA_PREFIX", Path("tessdata"));
  auto player = Start({"--pause", Path("plain.tvr")}, env);
  const QString window = MainWindow(*player, "plain.tvr");
  ASSERT_FALSE(window.isEmpty());

  FDesktop.Keys(window, "ctrl+f");
  QString said;
  EXPECT_TRUE(WaitUntil(
      [&] {
        said = FindBarText(window, FDesktop.Grab());
        return Squeezed(said).contains("tesseract-ocr-kor");
      },
      60000))
      << "the bar says: " << said.toStdString();
  EXPECT_FALSE(Squeezed(said).contains("tesseract-ocr-eng")) << said.toStdString();

  // Nothing else is touched: the picture goes where it is sent, plays, and
  // the program quits as always.
  FDesktop.Keys(window, "Escape");
  FDesktop.Keys(window, "End");
  EXPECT_TRUE(WaitUntil([&] { return FrameShown(window) == 19; })) << FrameShown(window);
  FDesktop.Keys(window, "Home");
  EXPECT_TRUE(WaitUntil([&] { return FrameShown(window) == 0; })) << FrameShown(window);
  FDesktop.Keys(window, "space");
  EXPECT_TRUE(WaitUntil([&] { return FrameShown(window) > 2; })) << FrameShown(window);
  Quit(window, *player);
}

TEST_P(PlayerFindUnindexed, HitsOfThePartReadShowWhileTheRestIsRead) {
  // The word on the first screen, then pages of other lines that keep the
  // reader busy long after it. The word's line is handed on once the first
  // page comes, a pause later: it waits for no page to be read, so that a
  // reader that gets little of a busy machine still shows it soon. Pages of
  // a few lines each, as a player closing waits for the page in hand.
  TTextRecording rec(480, 120, QColor(24, 26, 30), QColor(225, 225, 220));
  rec.Show({{"$ grep zephyrine notes.txt", 8, 24}}, 3000);
  rec.Show({}, 2000);
  for (int page = 0; page < kBusyPages; ++page) {
    std::vector<TTextItem> lines;
    for (int i = 0; i < 4; ++i) {
      lines.push_back(
          {QString("page %1 line %2: the quick brown fox %3").arg(page).arg(i).arg(page * 4 + i), 8, 20 + 21 * i});
    }
    rec.Show(lines, 600);
    // A page that went is read; one that only changes is followed on.
    rec.Show({}, 100);
  }
  rec.Save(Path("long.tvr").toStdString());
  auto player = Start({"--pause", Path("long.tvr")}, Environment());
  const QString window = MainWindow(*player, "long.tvr");
  ASSERT_FALSE(window.isEmpty());

  FDesktop.Keys(window, "ctrl+f");
  FDesktop.Type(window, "ZEPHYRINE");
  // The first look that shows the hit's mark: what the bar says in it.
  QString said;
  EXPECT_TRUE(WaitUntil(
      [&] {
        const QImage screen = FDesktop.Grab();
        if (Marks(SeekRow(window, screen)) == 0) return false;
        said = FindBarText(window, screen);
        return true;
      },
      180000))
      << "no mark";
  EXPECT_TRUE(Squeezed(said).contains("(hitssofar)")) << "the bar says: " << said.toStdString();
  Quit(window, *player);
}

INSTANTIATE_TEST_SUITE_P(Programs, PlayerFind, ::testing::Values("tevrin-player", "tevrin-player-r3"),
                         [](const auto& info) { return QString(info.param).replace('-', '_').toStdString(); });
INSTANTIATE_TEST_SUITE_P(Programs, PlayerFindUnindexed, ::testing::Values("tevrin-player", "tevrin-player-r3"),
                         [](const auto& info) { return QString(info.param).replace('-', '_').toStdString(); });

}  // namespace
