// The main window in this process: a file dropped on it opens, a recording
// left part way is offered again from where it was left, and what it
// remembers survives a damaged settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <cstring>
#include <memory>

#include "TestRecording.h"
#include "app/History.h"
#include "app/MainWindow.h"
#include "util/TvrUtils.h"

using namespace tvr;
using namespace tvr::test;

namespace {

// Drives the player's main window and its history class against a settings file in a temporary
// directory, then reads that file back to see what was kept. Within a test, each new window or
// history object starts from whatever the previous one left in FIni, which is how remembering
// across runs is tested. Opening, playing and showing go on in the event loop, so those results
// are awaited with QTest::qWaitFor, which keeps processing events meanwhile. The last test leaves
// the window out and works on Load, Remember and Save directly.
constexpr int kPatienceMs = 20000;  // only ever reached when something is broken

class PlayerHistory : public ::testing::Test {
 protected:
  // 40 pictures 250 ms apart make a.tvr 10000 ms long, so the 6500 ms used below falls inside it.
  void SetUp() override { WriteNumberedRecording(Path("a.tvr"), {QSize(64, 48), 40, 250}); }

  std::unique_ptr<TfmTevrinPlayer> Show(QStringList arguments = {}) {
    auto window = std::make_unique<TfmTevrinPlayer>(TRevision::R4, FIni, std::move(arguments));
    window->show();
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value and so cannot be used in
    // a function that returns one.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }
  QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

  QTemporaryDir FDir;
  // Initialised from FDir, so it must stay declared after it. gtest builds a new fixture for each
  // test, so no test sees another's settings.
  QString FIni = FDir.filePath("Zizor.ini");
};

TEST_F(PlayerHistory, AFileDroppedOnTheWindowOpens) {
  auto window = Show();
  // The empty window says how to open a recording.
  auto* hint = window->findChild<QLabel*>("lbHint");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->isVisible());
  EXPECT_TRUE(hint->text().contains("Ctrl+O") && hint->text().contains("drop")) << hint->text().toStdString();
  EXPECT_EQ(window->windowTitle(), "Tevrin Player ver 0.9 (R4)");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Path("a.tvr"))});
  const QPoint at(400, 300);
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers the event before it returns, so the accepted flag can be read on the next
  // line.
  QApplication::sendEvent(window.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &drop);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->Player().Opened(); }, kPatienceMs));
  EXPECT_EQ(window->Player().FileName(), Path("a.tvr"));
  // Shown once the events in hand are done.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !hint->isVisible(); }, kPatienceMs));
  EXPECT_EQ(window->windowTitle(), "a.tvr — Tevrin Player ver 0.9 (R4)");
}

TEST_F(PlayerHistory, AReopenedRecordingOffersWhereItWasLeft) {
  {
    // The start is given in seconds: 6.5 becomes 6500 ms. Paused, the position cannot move on, so
    // the checks below can ask for exactly 6500.
    auto window = Show({"--start=6.5", "--pause", Path("a.tvr")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player().Opened(); }, kPatienceMs));
    EXPECT_EQ(window->Player().Position(), 6500);
    EXPECT_EQ(window->Player().State(), TPlayState::Paused);
    window->close();
  }
  // Read only after the first window has been closed and destroyed by the end of its block.
  EXPECT_EQ(ReadIniString(FIni, "Recent Files", "File1", ""), Path("a.tvr"));
  EXPECT_EQ(ReadIniInteger(FIni, "Recent Files", "Position1", 0), 6500);

  auto window = Show({Path("a.tvr")});
  auto* resume = window->findChild<QPushButton*>("btResume");
  ASSERT_NE(resume, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return resume->isVisible(); }, kPatienceMs));
  // The button shows whole seconds, rounded down: 6500 ms reads 00:06.
  EXPECT_EQ(resume->text(), "Continue from 00:06  (Enter)");
  resume->click();
  EXPECT_FALSE(resume->isVisible());
  // At least, not exactly: play goes on from the click, so the position may already have moved
  // past 6500.
  EXPECT_GE(window->Player().Position(), 6500) << "plays on from where it was left";

  // Watched to the end, it starts from the beginning next time.
  window->Player().Pause();
  window->Player().Seek(window->Player().Duration());
  EXPECT_EQ(window->Player().State(), TPlayState::AtTheEnd);
  window->close();
  // The default of -1 tells a stored 0 from a key that is not there.
  EXPECT_EQ(ReadIniInteger(FIni, "Recent Files", "Position1", -1), 0);

  // File > Recent > Clear history forgets them.
  window.reset();
  auto again = Show();
  QMenu* recent = nullptr;  // a popup: a window of its own
  // This looks through the top level widgets of the whole process, so the earlier window has to be
  // destroyed first, or a menu of the same name belonging to it could be picked up.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "FRecentMenu") recent = qobject_cast<QMenu*>(w);
  }
  ASSERT_NE(recent, nullptr);
  ASSERT_FALSE(recent->actions().isEmpty());
  EXPECT_EQ(recent->actions().first()->toolTip(), Path("a.tvr"));
  recent->actions().last()->trigger();  // Clear history
  again->close();
  // The default comes back only if the key itself is gone; a key left with an empty value would
  // fail here.
  EXPECT_EQ(ReadIniString(FIni, "Recent Files", "File1", "absent"), "absent");
  EXPECT_EQ(ReadIniString(FIni, "Recent Files", "Position1", "absent"), "absent");
}

// Three pictures a minute apart: with pauses skipped the recording is over
// long before a single wait of it would have ended; the pictures are all shown.
TEST_F(PlayerHistory, SkippingPausesShortensEveryLongWait) {
  const std::vector<QImage> pictures = WriteNumberedRecording(Path("idle.tvr"), {QSize(64, 48), 3, 60000});
  for (const TRevision revision : {TRevision::R4, TRevision::R3}) {
    // Built by hand because Show() makes R4 windows only.
    auto window = std::make_unique<TfmTevrinPlayer>(revision, FIni, QStringList());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->Player().SetSkipPauses(200);
    window->Player().Open(Path("idle.tvr"));
    // Skipping pauses leaves the timeline alone: 3 pictures of 60000 ms still add up to 180000.
    EXPECT_EQ(window->Player().Duration(), 180000);
    window->Player().Play();
    // The limit of 30 s is half of one 60 s wait, so a single pause played in full fails the test.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Player().State() == TPlayState::AtTheEnd; }, 30000));
    auto& view = *window->findChild<TfrScreen*>("frScreen");
    // Waited for separately, since the player can reach its end before the view holds the last
    // picture.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.Image().Current() == pictures.back(); }, kPatienceMs));
    window->close();
  }
}

// What is wrong with a file is said in the status bar with the file's name
// and the byte where it went wrong, in both revisions.
TEST_F(PlayerHistory, TheStatusBarNamesWhatIsWrongAndWhere) {
  QFile whole(Path("a.tvr"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  const struct {
    const char* name;
    QByteArray content;
    // Matched as the start of the message, so the cut file's entry can stop before the byte
    // number.
    QString says;
    QString state;
  } cases[] = {
      {"empty.tvr", QByteArray(), "empty.tvr: the file is empty, not a recording", "Nothing to play"},
      {"cut.tvr", bytes.left(1000), "cut.tvr: the recording ends inside a record at byte ", "At the end"},
      {"text.tvr", QByteArray("These are notes, not a recording.\n"),
       "text.tvr: not a recording (it does not start with a frame or voice record)", "Nothing to play"},
  };
  for (const auto& c : cases) {
    QFile f(Path(c.name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(c.content);
    // Closing flushes the content to disk before a player opens the file.
    f.close();
    for (const TRevision revision : {TRevision::R4, TRevision::R3}) {
      auto window = std::make_unique<TfmTevrinPlayer>(revision, FIni, QStringList({Path(c.name)}));
      window->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
      auto* problem = window->findChild<QLabel*>("lbProblem");
      ASSERT_NE(problem, nullptr);
      // The whole message is the tooltip, whatever room the label has.
      EXPECT_TRUE(QTest::qWaitFor([&] { return problem->toolTip().startsWith(c.says); }, kPatienceMs))
          << c.name << ": " << problem->toolTip().toStdString();
      // Only the empty file's text ends this way. It names no byte, so the whole message must
      // match, with nothing added after it.
      if (c.says.endsWith("recording")) EXPECT_EQ(problem->toolTip(), c.says) << "said plainly";
      auto* status = window->findChild<QLabel*>("lbStatus");
      EXPECT_TRUE(QTest::qWaitFor([&] { return status->text().contains(c.state); }, kPatienceMs))
          << status->text().toStdString();
      window->close();
    }
  }
}

TEST_F(PlayerHistory, ADamagedSettingsFileIsReadAsFarAsItIsSound) {
  QFile f(FIni);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Slot 1 is empty, slots 2 and 3 name the same file, and the end is broken bytes, an unclosed
  // section and a key without a value. Once read and saved, a.tvr must stand alone in slot 1.
  f.write(QByteArray("[Window]\nWindowState=7\n[Voice]\nVolume=900\nMuted=yes\n[Recent Files]\nFile1=\nFile2=") +
          Path("a.tvr").toUtf8() + "\nPosition2=-40\nFile3=" + Path("a.tvr").toUtf8() +
          "\n\x01\x02\xff garbage = =\n[Recent Files\nFile4");
  f.close();
  auto window = Show({Path("a.tvr")});
  // The button is checked only once the file is open; before that it could be hidden simply
  // because nothing had been offered yet.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player().Opened(); }, kPatienceMs));
  auto* resume = window->findChild<QPushButton*>("btResume");
  ASSERT_NE(resume, nullptr);
  EXPECT_FALSE(resume->isVisible()) << "a negative position offers nothing";
  window->close();
  EXPECT_EQ(ReadIniInteger(FIni, "Voice", "Volume", 0), 100) << "held to 0 .. 100";
  EXPECT_EQ(ReadIniString(FIni, "Recent Files", "File1", ""), Path("a.tvr"));
  EXPECT_EQ(ReadIniString(FIni, "Recent Files", "File2", "x"), "x") << "the same file once";
}

// The section holds the slots in use and nothing else, whatever the file held
// before: an older file kept all ten, empty ones included.
TEST_F(PlayerHistory, OnlyTheRecentFilesInUseAreWritten) {
  QString tenSlots = "[Window]\nWindowState=0\n[Recent Files]\n";
  for (int n = 1; n <= 10; ++n) {
    // Slot 1 gets a.tvr at 1500 ms; for n = 2 the lines are "File2=" and "Position2=0", and so on
    // up to 10.
    tenSlots += QString("File%1=%2\nPosition%1=%3\n").arg(n).arg(n == 1 ? Path("a.tvr") : "").arg(n == 1 ? 1500 : 0);
  }
  tenSlots += "[Voice]\nVolume=40\n";
  const struct {
    const char* name;
    QString before;
    // The file remembered last takes slot 1: b.tvr pushes a.tvr, with its 1500 ms, down to slot 2.
    QStringList remember;  // oldest first
    QString section;       // the section's lines afterwards
  } cases[] = {
      {"an old file of ten slots, read and written back", tenSlots, {}, "File1=%a\nPosition1=1500\n"},
      {"an old file of ten slots, and one more opened",
       tenSlots,
       {"b.tvr"},
       "File1=%b\nPosition1=0\nFile2=%a\nPosition2=1500\n"},
      {"a new file, two opened", "", {"a.tvr", "b.tvr"}, "File1=%b\nPosition1=0\nFile2=%a\nPosition2=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one settings path, so each starts by clearing what the one before saved. An
    // empty "before" then means no file at all.
    QFile::remove(FIni);
    if (!c.before.isEmpty()) {
      QFile f(FIni);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.before.toUtf8());
    }
    TPlayerHistory history;
    history.Load(FIni);
    for (const QString& name : c.remember) {
      // Passing back the position already held keeps it unchanged; for a file not yet known, the
      // expected sections show 0.
      history.Remember(Path(name.toUtf8().constData()), history.PositionOf(Path(name.toUtf8().constData())));
    }
    history.Save(FIni);
    QFile f(FIni);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype start = text.indexOf("[Recent Files]\n") + qsizetype(strlen("[Recent Files]\n"));
    // The section runs to the next bracket. With none after it, end is -1 and mid() takes the rest
    // of the text.
    const qsizetype end = text.indexOf('[', start);
    QString expected = c.section;
    // The temporary directory is known only at run time, so the table holds placeholders for the
    // paths.
    expected.replace("%a", Path("a.tvr")).replace("%b", Path("b.tvr"));
    EXPECT_EQ(text.mid(start, end < 0 ? -1 : end - start), expected) << text.toStdString();
    if (!c.before.isEmpty()) {
      EXPECT_TRUE(text.startsWith("[Window]\nWindowState=0\n[Recent Files]\n")) << "the rest is kept";
      // Muted=0 was not in the input: saving completes the voice section while keeping its volume
      // of 40.
      EXPECT_TRUE(text.endsWith("[Voice]\nVolume=40\nMuted=0\n")) << text.toStdString();
    }
    // What was written reads back as it was remembered.
    TPlayerHistory again;
    again.Load(FIni);
    // Fatal, because the loop below indexes both lists by the size of one.
    ASSERT_EQ(again.Recent().size(), history.Recent().size());
    for (size_t i = 0; i < again.Recent().size(); ++i) {
      EXPECT_EQ(again.Recent()[i].Path, history.Recent()[i].Path);
      EXPECT_EQ(again.Recent()[i].PositionMs, history.Recent()[i].PositionMs);
    }
  }
}

}  // namespace
