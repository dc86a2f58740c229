// The window's controls beyond the toolbar, in this process: the seek row,
// the messages over the picture, the volume, the problems shown whole, the
// resume offer, Stop's picture, quitting during an export and where the open
// dialog starts. Menu items stand in for keys here (a key's shortcut needs
// the active window, which tests beside this one may take); the programs'
// own test presses the keys.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QMessageBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "TestRecording.h"
#include "app/ExportDialog.h"
#include "app/FindBar.h"
#include "app/MainWindow.h"
#include "app/OnScreenMessage.h"
#include "app/ProblemLabel.h"
#include "app/StatusPresenter.h"
#include "app/WindowLook.h"
#include "player/TvrPlayer.h"
#include "core/TvrFormat.h"
#include "util/TvrUtils.h"

using namespace tvr;
using namespace tvr::test;

namespace {

constexpr int kPatienceMs = 20000;  // only ever reached when something is broken

template <class T = QWidget>
T& Child(QWidget& window, const char* name) {
  T* child = window.findChild<T*>(QString::fromLatin1(name));
  if (!child) throw std::runtime_error(std::string("no control ") + name);
  return *child;
}

// The menu item whose text starts with text (before its keys).
QAction& Item(const QString& text) {
  for (QWidget* widget : QApplication::allWidgets()) {
    if (auto* menu = qobject_cast<QMenu*>(widget)) {
      for (QAction* action : menu->actions()) {
        if (action->text().section(QLatin1Char('\t'), 0, 0) == text) return *action;
      }
    }
  }
  throw std::runtime_error("no menu item " + text.toStdString());
}

// Answers the next modal window once it shows.
class TModalAnswer : public QObject {
 public:
  explicit TModalAnswer(std::function<void(QWidget&)> answer) : FAnswer(std::move(answer)) {
    connect(&FPoll, &QTimer::timeout, this, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        FPoll.stop();
        ++Seen;
        QTimer::singleShot(0, modal, [this, modal] { FAnswer(*modal); });
      }
    });
    FPoll.start(20);
  }
  int Seen = 0;

 private:
  std::function<void(QWidget&)> FAnswer;
  QTimer FPoll;
};

void AppendRecord(const QString& fileName, int32_t kind, int32_t delay, const QByteArray& payload) {
  QFile f(fileName);
  ASSERT_TRUE(f.open(QIODevice::Append));
  const int32_t header[3] = {kind, delay, static_cast<int32_t>(payload.size())};  // little-endian machine
  f.write(reinterpret_cast<const char*>(header), sizeof header);
  f.write(payload);
}

class WindowControls : public ::testing::TestWithParam<TRevision> {
 protected:
  std::unique_ptr<TfmTevrinPlayer> Show(QStringList arguments = {}) {
    auto window = std::make_unique<TfmTevrinPlayer>(GetParam(), FIni, std::move(arguments));
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
  }
  // Opened, paused at the start: 40 pictures a quarter second apart.
  std::unique_ptr<TfmTevrinPlayer> ShowPaused() {
    FPictures = WriteNumberedRecording(Path("a.tvr"), {QSize(320, 240), 40, 250});
    auto window = Show({"--pause", Path("a.tvr")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Player().Opened(); }, kPatienceMs));
    return window;
  }
  QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

  QTemporaryDir FDir;
  QString FIni = FDir.filePath("Zizor.ini");
  std::vector<QImage> FPictures;
};

TEST_P(WindowControls, TheSeekRowSpansTheWindowAtAnyWidth) {
  auto window = Show();
  auto& toolBar = Child(*window, "plToolBar");
  auto& open = Child(*window, "btOpen");
  const QRect openAt = open.geometry();
  for (const int width : {637, 700, 800, 1200}) {
    window->resize(width, 600);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == width; }, kPatienceMs));
    QCoreApplication::processEvents();
    auto& row = Child(*window, "plSeekRow");
    auto& seek = Child(*window, "sbSeek");
    auto& time = Child(*window, "lbTime");
    // Edge to edge, between the toolbar and the picture.
    EXPECT_EQ(row.x(), 0) << width;
    EXPECT_EQ(row.width(), width) << width;
    EXPECT_EQ(row.y(), toolBar.geometry().bottom() + 1) << width;
    EXPECT_LE(row.geometry().bottom(), Child(*window, "frScreen").y()) << width;
    // The bar takes what the time and the volume leave.
    const int others = time.width() + Child(*window, "btMute").width() + Child(*window, "sbVolume").width();
    EXPECT_GE(seek.width(), width - others - 60) << width;
    EXPECT_GE(time.width(), time.sizeHint().width()) << width;
    EXPECT_EQ(open.geometry(), openAt) << "the toolbar's buttons keep their place";
  }
  // It goes and comes back with the toolbar.
  QTest::mouseClick(&Child<QAbstractButton>(*window, "cbVisible"), Qt::LeftButton, {}, QPoint(5, 9));
  EXPECT_FALSE(Child(*window, "plSeekRow").isVisible());
  QTest::mouseClick(&Child<QAbstractButton>(*window, "cbVisible"), Qt::LeftButton, {}, QPoint(5, 9));
  EXPECT_TRUE(Child(*window, "plSeekRow").isVisible());
}

// One press of Right on the real window does each thing once: the voice is
// closed once, the picture at the new place is copied once (into the decoder
// the next frames build on, lent by the seek engine on the way) and the
// status is refreshed once, whether paused or playing.
TEST_P(WindowControls, OneRightKeyPressDoesEachThingOnce) {
  FPictures = WriteNumberedRecording(Path("a.tvr"), {QSize(320, 240), 240, 250});  // 60 s
  auto window = Show({"--pause", Path("a.tvr")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player().Opened(); }, kPatienceMs));
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  auto& status = *window->findChild<TStatusPresenter*>("Status");
  auto& time = Child<QLabel>(*window, "lbTime");
  TTvrPlayer& player = window->Player();
  // Whatever opening asked for is done first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return time.text().endsWith("/ 01:00"); }, kPatienceMs));
  QTest::qWait(50);

  for (const bool playing : {false, true}) {
    if (playing) {
      player.Play();
      ASSERT_TRUE(QTest::qWaitFor([&] { return player.Position() > 0; }, kPatienceMs));
    }
    const TRouteCounts before = player.RouteCounts();
    const int refreshes = status.Refreshes();
    const int64_t from = player.Position();
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_GE(player.Position(), from + 5000) << playing;
    ASSERT_TRUE(QTest::qWaitFor([&] { return status.Refreshes() > refreshes; }, kPatienceMs)) << playing;
    const TRouteCounts after = player.RouteCounts();
    EXPECT_EQ(after.VoiceCloses - before.VoiceCloses, 1u) << "the voice closed once; playing " << playing;
    EXPECT_EQ(after.PicturesCopied - before.PicturesCopied, 1u) << "the picture copied once; playing " << playing;
    if (!playing) {
      EXPECT_TRUE(time.text().startsWith(ClockText(from + 5000, player.Duration()))) << time.text().toStdString();
      // Nothing else is left to refresh it: the picture, the state and the
      // command all asked in the same turn.
      for (int turn = 0; turn < 5; ++turn) QCoreApplication::processEvents();
      EXPECT_EQ(status.Refreshes() - refreshes, 1) << "the status refreshed once";
    }
  }
}

TEST_P(WindowControls, EveryChangeIsSaidOverThePictureAndFades) {
  auto window = ShowPaused();
  auto& message = Child<TOnScreenMessage>(*window, "lbMessage");
  auto& screen = Child<TfrScreen>(*window, "frScreen");
  auto& time = Child<QLabel>(*window, "lbTime");
  EXPECT_FALSE(message.isVisible());
  TTvrPlayer& player = window->Player();
  // What each says, as a user reads it: the speed it is at, the volume, the
  // way pauses are played, the size, and the time now shown.
  const auto speed = [&] { return QString::number(player.Speed()); };
  const auto volume = [&] { return QString::number(Child<QSlider>(*window, "sbVolume").value()); };
  const struct {
    const char* item;
    std::function<QString()> names;
  } steps[] = {
      {"&Faster", speed},
      {"S&lower", speed},
      {"&Mute / sound on", [] { return QStringLiteral("Mute"); }},
      {"&Mute / sound on", volume},
      {"Volume do&wn", volume},
      {"Volume &up", volume},
      {"S&kip pauses on / off", [] { return QStringLiteral("pauses"); }},
      {"S&kip pauses on / off", [] { return QStringLiteral("full"); }},
      {"&1:1 / fit to the window", [] { return QStringLiteral("1:1"); }},
      {"&1:1 / fit to the window", [] { return QStringLiteral("window"); }},
      {"&Next picture", [&] { return time.text(); }},
      {"P&revious picture", [&] { return time.text(); }},
  };
  QString before;
  for (const auto& step : steps) {
    Item(step.item).trigger();
    EXPECT_TRUE(message.isVisible()) << step.item;
    // The time shown follows within the turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return message.Text().contains(step.names()); }, kPatienceMs))
        << step.item << ": " << message.Text().toStdString() << " does not name " << step.names().toStdString();
    EXPECT_NE(message.Text(), before) << step.item << ": each change says what it changed to";
    EXPECT_EQ(message.parentWidget(), &screen) << "over the picture, not in it";
    before = message.Text();
  }
  EXPECT_EQ(player.Speed(), 1.0);
  EXPECT_TRUE(time.text().startsWith("00:00.000")) << "a frame step is timed to the ms: " << time.text().toStdString();
  EXPECT_EQ(screen.Image().Current().convertToFormat(QImage::Format_RGB32),
            FPictures[0].convertToFormat(QImage::Format_RGB32))
      << "the picture itself holds no message";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !message.isVisible(); }, kPatienceMs)) << "it fades";
}

TEST_P(WindowControls, VolumeFromTheButtonTheSliderAndTheWheel) {
  auto window = ShowPaused();
  auto& mute = Child<QToolButton>(*window, "btMute");
  auto& volume = Child<QSlider>(*window, "sbVolume");
  auto& image = Child<TfrScreen>(*window, "frScreen").ImgMain();
  auto& message = Child<TOnScreenMessage>(*window, "lbMessage");
  EXPECT_EQ(volume.value(), 100);
  const auto wheel = [](QWidget& over, int delta) {
    const QPointF at(over.width() / 2.0, over.height() / 2.0);
    QWheelEvent turn(at, over.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(&over, &turn);
  };
  wheel(image, -120);
  EXPECT_EQ(volume.value(), 90) << "the wheel over the picture";
  EXPECT_EQ(message.Text(), "Volume 90 %");
  QTest::mouseClick(&mute, Qt::LeftButton);
  EXPECT_TRUE(mute.isChecked());
  EXPECT_EQ(message.Text(), "Muted");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return Child<QLabel>(*window, "lbStatus").text().contains("muted"); }, kPatienceMs));
  // The slider's track: the volume goes where it is clicked, not a step
  // toward it, and sound comes back.
  QTest::mouseClick(&volume, Qt::LeftButton, {}, QPoint(volume.width() / 4, volume.height() / 2));
  EXPECT_NEAR(volume.value(), 25, 12);
  EXPECT_FALSE(mute.isChecked());
  const int chosen = volume.value();
  window->close();
  window.reset();  // lets the recording go
  EXPECT_EQ(ReadIniInteger(FIni, "Voice", "Volume", -1), chosen);

  // Over the seek bar the wheel jumps 5 seconds.
  auto again = Show({"--pause", Path("a.tvr")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return again->Player().Opened(); }, kPatienceMs));
  auto& seek = Child(*again, "sbSeek");
  wheel(seek, 120);
  EXPECT_EQ(again->Player().Position(), 5000);
  wheel(seek, -120);
  EXPECT_EQ(again->Player().Position(), 0);
}

TEST_P(WindowControls, ProblemsAreShownWholeAndDamageIsNamedOnce) {
  // A name long enough that the message cannot fit at 800 px.
  const char* longName = "a-recording-whose-name-goes-on-and-on-and-on-so-that-the-status-bar-cannot-hold-it-whole.tvr";
  QFile cut(Path(longName));
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  cut.write("These are notes, not a recording.\n");
  cut.close();
  auto window = Show({Path(longName)});
  auto& problem = Child<TProblemLabel>(*window, "lbProblem");
  const QString whole =
      QString::fromLatin1(longName) + ": not a recording (it does not start with a frame or voice record)";
  ASSERT_TRUE(QTest::qWaitFor([&] { return problem.Message() == whole; }, kPatienceMs));
  EXPECT_EQ(problem.toolTip(), whole);
  EXPECT_TRUE(QTest::qWaitFor([&] { return problem.text().endsWith(QChar(0x2026)); }, kPatienceMs))
      << problem.text().toStdString();
  QTest::mouseClick(&problem, Qt::LeftButton, {}, QPoint(10, problem.height() / 2));
  auto* box = window->findChild<QMessageBox*>("ProblemBox");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->text(), whole) << "a click shows it all";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "without holding the window up";
  EXPECT_TRUE(window->close()) << "closing takes the box along";
  EXPECT_TRUE(window->findChildren<QMessageBox*>().empty());
  window.reset();

  // A damaged delta frame and a record of an unknown kind after sound ones:
  // passed over, and said once, quietly.
  WriteNumberedRecording(Path("damaged.tvr"), {QSize(64, 48), 4, 100});
  const qint64 firstDamage = QFileInfo(Path("damaged.tvr")).size();
  AppendRecord(Path("damaged.tvr"), rkDeltaFrame, 100, "not zlib");
  AppendRecord(Path("damaged.tvr"), 7, 100, "what is this");
  AppendRecord(Path("damaged.tvr"), 7, 100, "");
  auto damaged = Show({"--pause", Path("damaged.tvr")});
  auto& quiet = Child<TProblemLabel>(*damaged, "lbProblem");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !quiet.Message().isEmpty(); }, kPatienceMs));
  EXPECT_EQ(quiet.Message(),
            QString("1 damaged frame and 2 records of unknown kinds skipped; the first at byte %1").arg(firstDamage));
}

TEST_P(WindowControls, TheEmptyWindowSaysHowToOpenARecordingInItsMiddle) {
  auto window = Show();
  auto& hint = Child<QLabel>(*window, "lbHint");
  auto& screen = Child(*window, "frScreen");
  for (const QSize size : {QSize(800, 600), QSize(640, 480), QSize(1200, 900)}) {
    window->resize(size);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->size() == size; }, kPatienceMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(hint.geometry(), screen.rect()) << size.width();
    EXPECT_LE(hint.heightForWidth(hint.width()), screen.height()) << "the whole hint fits";
  }
  EXPECT_TRUE(hint.isVisible());
  EXPECT_EQ(hint.alignment(), Qt::AlignCenter);
  EXPECT_GE(hint.font().pixelSize(), 16);
  for (const char* way : {"파일열기", "Ctrl+O", "drop"})
    EXPECT_TRUE(hint.text().contains(QString::fromUtf8(way))) << way;
}

TEST_P(WindowControls, TheResumeOfferIsTakenWithEnterAndGoesByItself) {
  FPictures = WriteNumberedRecording(Path("a.tvr"), {QSize(64, 48), 40, 250});
  WriteIniStrings(FIni, "Recent Files", {{"File1", Path("a.tvr")}, {"Position1", "6500"}});
  {
    auto window = Show({"--pause", Path("a.tvr")});
    auto& offer = Child<QPushButton>(*window, "btResume");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player().Opened(); }, kPatienceMs));
    // --pause opens at the start: the offer stands.
    ASSERT_TRUE(offer.isVisible());
    EXPECT_EQ(offer.parentWidget(), &Child(*window, "frScreen")) << "over the picture";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !offer.isVisible(); }, kPatienceMs)) << "it goes by itself";
    EXPECT_EQ(window->Player().Position(), 0);
  }
  {
    WriteIniStrings(FIni, "Recent Files", {{"File1", Path("a.tvr")}, {"Position1", "6500"}});
    auto window = Show({"--pause", Path("a.tvr")});
    auto& offer = Child<QPushButton>(*window, "btResume");
    ASSERT_TRUE(QTest::qWaitFor([&] { return offer.isVisible(); }, kPatienceMs));
    Item("&Next picture").trigger();
    EXPECT_FALSE(offer.isVisible()) << "moving playback withdraws it";
  }
}

TEST_P(WindowControls, StopShowsTheFirstPicture) {
  const std::vector<QImage> pictures = WriteNumberedRecording(Path("c.tvr"), {QSize(320, 240), 40, 100});
  auto window = Show({Path("c.tvr")});
  auto& screen = Child<TfrScreen>(*window, "frScreen");
  const auto shows = [&](const QImage& picture) {
    return screen.Image().Current().convertToFormat(QImage::Format_RGB32) ==
           picture.convertToFormat(QImage::Format_RGB32);
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shows(pictures[0]) && window->Player().Playing(); }, kPatienceMs));
  QTest::mouseClick(&Child<QAbstractButton>(*window, "btStop"), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Player().Playing(); }, kPatienceMs));
  EXPECT_TRUE(QTest::qWaitFor([&] { return shows(pictures[0]); }, kPatienceMs)) << "the first picture, at 00:00";
  EXPECT_EQ(window->Player().State(), TPlayState::Stopped);
  EXPECT_TRUE(Child<QLabel>(*window, "lbTime").text().startsWith("00:00"));

  // Seen to the end, Stop says Stopped and shows the start too.
  window->Player().Seek(window->Player().Duration());
  EXPECT_EQ(window->Player().State(), TPlayState::AtTheEnd);
  QTest::mouseClick(&Child<QAbstractButton>(*window, "btStop"), Qt::LeftButton);
  EXPECT_EQ(window->Player().State(), TPlayState::Stopped);
  EXPECT_TRUE(shows(pictures[0]));
}

TEST_P(WindowControls, FullScreenHidesEvenPinnedBarsUntilTheMouseMoves) {
  auto window = ShowPaused();
  ASSERT_TRUE(Child<QAbstractButton>(*window, "cbVisible").isChecked()) << "the toolbar is pinned";
  Item("&Full screen").trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isFullScreen(); }, kPatienceMs));
  auto& screen = Child<TfrScreen>(*window, "frScreen");
  const auto barsShown = [&] {
    return Child(*window, "plToolBar").isVisible() && Child(*window, "plSeekRow").isVisible();
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return !barsShown(); }, kPatienceMs)) << "gone while the mouse rests";
  // A movement over the picture, given to the picture itself: tests beside
  // this one share the display, and a window of theirs may lie over ours
  // where the real pointer would land.
  const QPoint at = screen.rect().center() + QPoint(20, 20);
  QMouseEvent move(QEvent::MouseMove, QPointF(at), screen.mapToGlobal(QPointF(at)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(&screen, &move);
  EXPECT_TRUE(QTest::qWaitFor(barsShown, kPatienceMs)) << "back with a movement";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !barsShown(); }, kPatienceMs)) << "and gone again at rest";
  Item("&Full screen").trigger();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isFullScreen() && barsShown(); }, kPatienceMs))
      << "pinned bars stay once out of full screen";
}

TEST_P(WindowControls, ThePauseButtonShowsTwoUprightBars) {
  auto window = ShowPaused();
  QWidget& pause = Child(*window, "btPause");
  const QImage face = pause.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Dark columns across the middle row: two runs of them, a gap between,
  // each as tall in the middle third as at its centre (upright, not slanted).
  const int middle = face.height() / 2;
  const auto dark = [&](int x, int y) { return qGray(face.pixel(x, y)) < 96; };
  std::vector<int> columns;
  for (int x = 2; x < face.width() - 2; ++x) {
    if (dark(x, middle)) columns.push_back(x);
  }
  int runs = columns.empty() ? 0 : 1;
  for (size_t i = 1; i < columns.size(); ++i) runs += columns[i] != columns[i - 1] + 1;
  EXPECT_EQ(runs, 2) << "two bars";
  for (const int x : columns) {
    EXPECT_TRUE(dark(x, middle - face.height() / 6) && dark(x, middle + face.height() / 6)) << "column " << x;
  }
}

TEST_P(WindowControls, TheWindowTakesTheRecordingsSizeOnRequest) {
  auto window = ShowPaused();  // 320 x 240
  auto& screen = Child<TfrScreen>(*window, "frScreen");
  EXPECT_FALSE(screen.Enlarge()) << "small recordings are not enlarged by default";
  EXPECT_EQ(screen.ImgMain().size(), QSize(320, 240));
  const struct {
    const char* item;
    QSize picture;
    bool enlarged;
  } steps[] = {
      {"&50 %", QSize(160, 120), false},
      {"&100 %", QSize(320, 240), false},
      {"&200 %", QSize(640, 480), true},
      {"&100 %", QSize(320, 240), true},
  };
  for (const auto& step : steps) {
    Item(step.item).trigger();
    // No narrower than the toolbar needs.
    const QSize view(std::max(step.picture.width(), window->minimumSizeHint().width()), step.picture.height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen.size() == view; }, kPatienceMs))
        << step.item << ": " << screen.width() << " x " << screen.height();
    EXPECT_EQ(screen.Enlarge(), step.enlarged) << step.item;
    EXPECT_EQ(screen.ImgMain().size(), step.picture) << step.item;
  }
  // Enlarging off again: a picture smaller than the view keeps its size.
  Item("&Enlarge small recordings").trigger();
  EXPECT_FALSE(screen.Enlarge());
  window->resize(800, 600);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 800; }, kPatienceMs));
  EXPECT_EQ(screen.ImgMain().size(), QSize(320, 240));
}

INSTANTIATE_TEST_SUITE_P(Both, WindowControls, ::testing::Values(TRevision::R4, TRevision::R3),
                         [](const auto& info) { return info.param == TRevision::R4 ? "R4" : "R3"; });

class WindowOnce : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }
  QTemporaryDir FDir;
  QString FIni = FDir.filePath("Zizor.ini");
};

// The open dialog starts in the open recording's folder, else in the one
// used last, which the settings file keeps in a section of its own.
TEST_F(WindowOnce, OpenStartsInTheRecordingsFolderElseTheLastOneUsed) {
  ASSERT_TRUE(QDir(FDir.path()).mkpath("last") && QDir(FDir.path()).mkpath("other"));
  WriteNumberedRecording(Path("other/b.tvr"), {QSize(64, 48), 3, 50});
  WriteIniStrings(FIni, "Folders", {{"Open", Path("last")}});
  auto window = std::make_unique<TfmTevrinPlayer>(TRevision::R4, FIni, QStringList());
  window->show();
  QString startedIn;
  const auto look = [&](const QString& choose) {
    TModalAnswer answer([&](QWidget& modal) {
      auto& dialog = dynamic_cast<QFileDialog&>(modal);
      startedIn = dialog.directory().absolutePath();
      if (choose.isEmpty()) {
        static_cast<QDialog&>(dialog).reject();
      } else {
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(choose);
        static_cast<QDialog&>(dialog).accept();
      }
    });
    QTest::mouseClick(&Child<QAbstractButton>(*window, "btOpen"), Qt::LeftButton);
  };
  look(QString());
  EXPECT_EQ(startedIn, Path("last")) << "nothing open: the last folder used";
  look(Path("other/b.tvr"));
  ASSERT_TRUE(window->Player().Opened());
  look(QString());
  EXPECT_EQ(startedIn, Path("other")) << "the open recording's folder";
  window->close();
  EXPECT_EQ(ReadIniString(FIni, "Folders", "Open", ""), Path("other"));
}

// An export runs: closing asks first, and only "Quit and discard" quits.
TEST_F(WindowOnce, QuittingDuringAnExportAsksFirst) {
  WriteNumberedRecording(Path("long.tvr"), {QSize(640, 480), 600, 100, 3, 440});  // 60 s, many key frames
  auto window = std::make_unique<TfmTevrinPlayer>(TRevision::R4, FIni, QStringList{"--pause", Path("long.tvr")});
  window->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player().Opened(); }, kPatienceMs));
  Item("&Export…").trigger();
  auto* dialog = window->findChild<TExportDialog*>();
  ASSERT_NE(dialog, nullptr);
  for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == "Export") QTest::mouseClick(button, Qt::LeftButton);
  }
  ASSERT_TRUE(dialog->Busy());
  const struct {
    QMessageBox::StandardButton answer;
    bool closes;
  } answers[] = {{QMessageBox::Cancel, false}, {QMessageBox::Discard, true}};
  for (const auto& a : answers) {
    QString asked;
    bool moved = false;
    TModalAnswer answer([&](QWidget& modal) {
      auto& box = dynamic_cast<QMessageBox&>(modal);
      asked = box.text();
      // The export runs on while asked, and the question says how far it is.
      moved = QTest::qWaitFor([&] { return box.text() != asked; }, kPatienceMs);
      box.button(a.answer)->click();
    });
    EXPECT_EQ(window->close(), a.closes);
    EXPECT_TRUE(asked.startsWith("An export is running (") && asked.endsWith(" %). Quit and discard it?"))
        << asked.toStdString();
    EXPECT_TRUE(moved) << "the figure in the question stayed at " << asked.toStdString();
  }
  EXPECT_FALSE(window->isVisible());
  window.reset();  // the dialog goes with it and cancels the export
  EXPECT_FALSE(QFileInfo::exists(Path("long.mp4")));
}

// A GIF has no voice: the box is cleared for it and ticked again after;
// a new export starts with an empty bar.
TEST_F(WindowOnce, TheExportDialogShowsWhatItWillDo) {
  WriteNumberedRecording(Path("rec.tvr"), {QSize(64, 48), 10, 100});
  TExportDialog dialog(Path("rec.tvr"), 0, 1000);
  dialog.show();
  QComboBox& format = *dialog.findChild<QComboBox*>();
  QCheckBox* voice = nullptr;
  for (QCheckBox* box : dialog.findChildren<QCheckBox*>()) {
    if (box->text() == "Voice") voice = box;
  }
  ASSERT_NE(voice, nullptr);
  const struct {
    const char* format;
    bool ticked, enabled;
  } cases[] = {{"gif", false, false}, {"mp4", true, true}, {"gif", false, false}, {"webm", true, true}};
  for (const auto& c : cases) {
    format.setCurrentIndex(format.findData(c.format));
    EXPECT_EQ(voice->isChecked(), c.ticked) << c.format;
    EXPECT_EQ(voice->isEnabled(), c.enabled) << c.format;
  }
  // A range that ends before it starts: the answer stands alone.
  for (QRadioButton* range : dialog.findChildren<QRadioButton*>()) range->setChecked(range->text() == "From");
  auto edits = dialog.findChildren<QLineEdit*>();
  edits[1]->setText("3");
  edits[2]->setText("1");
  dialog.findChild<QProgressBar*>()->setValue(1000);  // as a finished export leaves it
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    if (button->text() == "Export") QTest::mouseClick(button, Qt::LeftButton);
  }
  EXPECT_FALSE(dialog.Busy());
  EXPECT_EQ(dialog.findChild<QProgressBar*>()->value(), 0);
  EXPECT_FALSE(dialog.findChild<QProgressBar*>()->isVisible());
}

}  // namespace

// The find bar never covers what it keeps clear of (the outlined hit): it
// takes the first corner that leaves it clear, else the one covering least.
TEST(FindBarPlace, KeepsClearOfTheOutlinedHit) {
  QWidget over;
  over.resize(800, 600);
  over.show();
  TFindBar bar(over);
  bar.SetHits({{.StartMs = 0, .EndMs = 1000, .Text = "a line that was found"},
               {.StartMs = 2000, .EndMs = 3000, .Text = "another"}});
  QRect outlined;
  bar.KeepClearOf([&] { return outlined; });
  bar.Open();
  const QRect topRight = bar.geometry();
  EXPECT_TRUE(topRight.right() > 700 && topRight.top() < 20) << "top right when nothing is outlined";
  const struct {
    const char* where;
    QRect outlined;
  } cases[] = {
      {"under the bar's top right", QRect(700, 20, 60, 14)},
      {"a line across the top", QRect(10, 30, 780, 14)},
      {"the whole top half", QRect(0, 0, 800, 300)},
  };
  for (const auto& c : cases) {
    outlined = c.outlined;
    bar.Place();
    EXPECT_FALSE(bar.geometry().intersects(c.outlined))
        << c.where << ": " << bar.geometry().x() << "," << bar.geometry().y();
  }
  outlined = QRect();
  bar.Place();
  EXPECT_EQ(bar.geometry(), topRight) << "back once the outline goes";
}
