// File → Export… on a real export: the file it makes is read back by
// FFmpeg's prober, the window's event loop keeps running meanwhile, and a
// cancelled export leaves nothing behind.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "TestRecording.h"
#include "app/ExportDialog.h"
#include "app/MainWindow.h"

using namespace tvr;
using namespace tvr::test;

namespace {

template <typename T>
T& Only(QWidget& parent, const QString& text = {}) {
  for (T* child : parent.findChildren<T*>()) {
    if (text.isEmpty()) return *child;
    if constexpr (std::is_base_of_v<QAbstractButton, T>) {
      if (child->text() == text) return *child;
    }
  }
  throw std::runtime_error("no such control: " + text.toStdString());
}

// Seconds of the media file, as ffprobe reads it; -1 when it cannot.
double ProbedSeconds(const QString& path) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
  if (!probe.waitForFinished(30000) || probe.exitCode() != 0) return -1;
  return probe.readAllStandardOutput().trimmed().toDouble();
}

class ExportDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
};

TEST_F(ExportDialogTest, ExportsARangeInTheBackgroundAndSaysWhereItWent) {
  WriteNumberedRecording(Path("rec.tvr"), {QSize(320, 240), 40, 100, 10, 440});  // 4 s
  TExportDialog dialog(Path("rec.tvr"), 1000, 4000);
  dialog.show();
  auto& format = Only<QComboBox>(dialog);
  format.setCurrentIndex(format.findData("webm"));
  EXPECT_EQ(Only<QLineEdit>(dialog).text(), Path("rec.webm")) << "the output follows the format";
  // From the player's position to 3 s.
  QTest::mouseClick(&Only<QPushButton>(dialog, "Now"), Qt::LeftButton);
  auto edits = dialog.findChildren<QLineEdit*>();
  ASSERT_EQ(edits.size(), 3);
  edits[2]->setText("3");

  int ticks = 0;  // the window's event loop keeps running during the export
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  tick.start(10);
  QTest::mouseClick(&Only<QPushButton>(dialog, "Export"), Qt::LeftButton);
  EXPECT_TRUE(dialog.Busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Busy(); }, 60000));
  QTest::qWait(50);
  EXPECT_GT(ticks, 3);
  bool saidSaved = false;
  for (QLabel* label : dialog.findChildren<QLabel*>())
    saidSaved |= label->text().startsWith("Saved " + Path("rec.webm"));
  EXPECT_TRUE(saidSaved);
  EXPECT_NEAR(ProbedSeconds(Path("rec.webm")), 2.0, 0.15);
}

TEST_F(ExportDialogTest, CancelLeavesNothingBehind) {
  WriteNumberedRecording(Path("long.tvr"), {QSize(640, 480), 300, 100, 3, 440});  // 30 s, many key frames
  TExportDialog dialog(Path("long.tvr"), 0, 60000);
  dialog.show();
  QTest::mouseClick(&Only<QPushButton>(dialog, "Export"), Qt::LeftButton);
  ASSERT_TRUE(dialog.Busy());
  QTest::qWait(300);
  ASSERT_LT(Only<QProgressBar>(dialog).value(), Only<QProgressBar>(dialog).maximum() / 2) << "a longer recording";
  QTest::mouseClick(&Only<QPushButton>(dialog, "Cancel"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Busy(); }, 30000));
  QTest::qWait(50);
  EXPECT_TRUE(dialog.isVisible()) << "Cancel stops the export, not the dialog";
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"long.tvr"});
}

// File > Export… (Ctrl+E) in either program opens the dialog on the open
// recording, and the recording goes on playing. The menu item is used here:
// a key's shortcut needs the active window, which tests running beside this
// one on the same display may take.
TEST_F(ExportDialogTest, FileExportOpensItOnTheRecordingBeingPlayed) {
  WriteNumberedRecording(Path("rec.tvr"), {QSize(320, 240), 50, 100});
  for (const TRevision revision : {TRevision::R4, TRevision::R3}) {
    TfmTevrinPlayer window(revision, Path("Zizor.ini"), QStringList{Path("rec.tvr")});
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Player().Playing(); }, 10000));
    QAction* item = nullptr;
    for (QWidget* widget : QApplication::allWidgets()) {
      if (auto* menu = qobject_cast<QMenu*>(widget)) {
        for (QAction* action : menu->actions()) {
          if (action->text() == QStringLiteral("&Export…\tCtrl+E")) item = action;
        }
      }
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    auto* dialog = window.findChild<TExportDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Only<QLineEdit>(*dialog).text(), Path("rec.mp4"));
    EXPECT_TRUE(window.Player().Playing());
  }
}

}  // namespace
