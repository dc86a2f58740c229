// End-to-end: Find in the real programs on a private X desktop, driven by
// real key presses. The demo recording carries text on its screen; its
// index is built once by tvrtool into a cache folder both programs share.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <set>

#include "Desktop.h"

using namespace tvr::test;

namespace {

constexpr int kToolBarHeight = 29;
constexpr int kSeekRowHeight = 24;
constexpr int kStatusBarHeight = 19;
const QColor kFound(255, 128, 0);  // the seek bar's marks and the outline of the found words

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

class PlayerFind : public ::testing::TestWithParam<const char*> {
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

  void SetUp() override { ASSERT_TRUE(FDesktop.Error().isEmpty()) << FDesktop.Error().toStdString(); }

  QString MainWindow(const QProcess& process) {
    QString found;
    WaitUntil([&] {
      for (const QString& w : FDesktop.Windows(process.processId())) {
        if (FDesktop.Name(w).startsWith("demo.tvr — Tevrin Player ver 0.9")) found = w;
      }
      return !found.isEmpty();
    });
    return found;
  }

  QImage SeekRow(const QString& window) const {
    const QRect inside = FDesktop.Geometry(window);
    return FDesktop.Grab().copy(inside.x(), inside.y() + kToolBarHeight, inside.width(), kSeekRowHeight);
  }
  QImage View(const QString& window) const {
    const QRect inside = FDesktop.Geometry(window);
    return FDesktop.Grab().copy(inside.adjusted(0, kToolBarHeight + kSeekRowHeight, 0, -kStatusBarHeight));
  }

  static inline std::unique_ptr<QTemporaryDir> Cache;
  TProgramTestTurn FTurn;
  TDesktop FDesktop;
  QTemporaryDir FRuntime;
};

TEST_P(PlayerFind, TypedTextIsFoundMarkedAndJumpedTo) {
  auto player =
      FDesktop.Start(QStringLiteral(TVR_BINARY_DIR "/app/") + GetParam(), {"--pause", Demo()}, FRuntime.path());
  const QString window = MainWindow(*player);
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

INSTANTIATE_TEST_SUITE_P(Programs, PlayerFind, ::testing::Values("tevrin-player", "tevrin-player-r3"),
                         [](const auto& info) { return QString(info.param).replace('-', '_').toStdString(); });

}  // namespace
