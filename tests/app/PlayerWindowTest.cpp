// The main window in this process: its controls, its handlers and its use of
// the settings file, driven through real widgets and real recordings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <memory>

#include "TestRecording.h"
#include "app/MainWindow.h"
#include "app/ProblemLabel.h"
#include "core/DesktopUnZip.h"
#include "core/TvrWriter.h"
#include "core/FileStream.h"
#include "util/TvrUtils.h"

using namespace tvr;

// Readable failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// GoogleTest finds PrintTo through argument-dependent lookup, so both overloads stand in the
// global namespace, where Qt declares these classes. Moved into the anonymous namespace below,
// they would no longer be found and a failed comparison would print something far less readable.
void PrintTo(const QByteArray& b, std::ostream* os) { *os << '"' << b.toStdString() << '"'; }
using namespace tvr::test;

namespace {

constexpr int kPatienceMs = 20000;  // only ever reached when something is broken

// Finds a control by object name and type anywhere below the window, since findChild() searches
// recursively. T may also be a plain QObject such as QTimer. A missing or wrongly typed control
// throws, so the test fails with the name instead of going on through a null pointer.
template <class T = QWidget>
T& Child(QWidget& window, const char* name) {
  T* child = window.findChild<T*>(QString::fromLatin1(name));
  if (!child) throw std::runtime_error(std::string("no control ") + name);
  return *child;
}

// A file that cannot be opened gives a marker text instead of empty bytes, so a comparison tells a
// missing file from an empty one.
QByteArray ReadAll(const QString& fileName) {
  QFile f(fileName);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// WriteOnly truncates, so the old contents are replaced. The ASSERT returns from this helper
// alone: the calling test records the failure and runs on. The bytes reach the disk when f goes
// out of scope and closes.
void WriteAll(const QString& fileName, const QByteArray& bytes) {
  QFile f(fileName);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Handles the next modal window (error box or file dialog) once it shows.
class TModalAnswer : public QObject {
 public:
  // A modal dialog holds up the code that opened it, but timers still fire in its event loop;
  // hence the polling. Create the object before the action that opens the dialog, and keep it
  // alive until the answer has run, as both lambdas use this. One object answers one dialog,
  // because the poll stops at the first it finds.
  explicit TModalAnswer(std::function<void(QWidget&)> answer) : FAnswer(std::move(answer)) {
    connect(&FPoll, &QTimer::timeout, this, [this] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        FPoll.stop();
        // Counted when the dialog is found, one turn of the event loop before the answer runs.
        ++Seen;
        // Answered from the dialog's own event loop: a timer can fire while
        // the dialog is still being shown, before exec() has a loop to end.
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

// Types the file's path into the open dialog and confirms it.
void ChooseFile(QWidget& modal, const QString& fileName) {
  // The cast to a reference throws std::bad_cast if some other modal, such as an error box, came
  // up instead.
  auto& dialog = dynamic_cast<QFileDialog&>(modal);
  EXPECT_EQ(dialog.objectName(), "OpenDialog");
  EXPECT_EQ(dialog.nameFilters(), QStringList({"Tevrin Files (*.tvr)", "All Files (*)"}));
  // This is the name Qt gives the edit field in its own file dialog; a native dialog of the
  // platform would have no such child.
  auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(fileName);
  // accept() is virtual, so calling it through the base still runs QFileDialog's own version,
  // which takes up the name just typed.
  static_cast<QDialog&>(dialog).accept();  // public there
}

// The texts are copied out while the box is open, because the tests compare them after it has been
// accepted.
struct TBoxSeen {
  QString Title, Text;
};

// GoogleTest builds a new fixture for each test, so each starts with an empty directory and no
// settings file. Within one test, all windows from Make() share FIni, which lets a later window
// read what an earlier one saved.
class PlayerWindow : public ::testing::Test {
 protected:
  // The window comes back not yet shown. Tests that need real visibility or playback call show()
  // themselves, after connecting whatever must not miss the start.
  std::unique_ptr<TfmTevrinPlayer> Make(TRevision revision = TRevision::R4, QStringList arguments = {}) {
    return std::make_unique<TfmTevrinPlayer>(revision, FIni, std::move(arguments));
  }
  QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }

  QTemporaryDir FDir;
  // Must stay below FDir: members are initialised in the order of declaration, and this path is
  // built from the directory's.
  QString FIni = FDir.filePath("Zizor.ini");
};

TEST_F(PlayerWindow, HasTheDesignedControls) {
  for (const TRevision revision : {TRevision::R4, TRevision::R3}) {
    auto window = Make(revision);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_EQ(window->windowTitle(), revision == TRevision::R4 ? QString("Tevrin Player ver 0.9 (R4)")
                                                               : QString("Tevrin Player ver 0.9 (R3)"));
    EXPECT_EQ(window->size(), QSize(800, 600));
    EXPECT_EQ(window->objectName(), "fmTevrinPlayer");
    EXPECT_EQ(window->font().family(), "굴림체");
    EXPECT_EQ(window->font().pixelSize(), 13);
    // family() above gives back the name that was asked for, whether or not such a font exists.
    // QFontInfo tells which font the matching really chose, so this line depends on the fonts of
    // the machine.
    EXPECT_EQ(QFontInfo(window->font()).family(), "NanumGothicCoding") << "captions drawn with a Korean face";

    // The rows fill the 600 pixels of height without gap or overlap: 29 for the toolbar, 24 for
    // the seek row, 528 for the view and 19 for the status bar. The link ends at the right edge,
    // 555 + 245 = 800. A change to one height moves the places below it.
    const struct {
      const char* name;
      QRect place;
      QString caption;
      int pixelSize;
    } controls[] = {
        {"plToolBar", QRect(0, 0, 800, 29), "", 13},
        {"btOpen", QRect(8, 4, 65, 22), "파일열기", 11},
        {"btPlay", QRect(84, 4, 21, 22), "▶", 11},
        {"btPause", QRect(106, 4, 21, 22), "∥", 11},
        {"btStop", QRect(128, 4, 21, 22), "■", 11},
        {"cbVisible", QRect(160, 5, 91, 19), "툴바보이기", 13},
        {"lbURL", QRect(555, 0, 245, 29), "\nREADME.md - Tevrin Player", 13},
        {"plSeekRow", QRect(0, 29, 800, 24), "", 13},
        {"frScreen", QRect(0, 53, 800, 528), "", 13},
        {"StatusBar", QRect(0, 581, 800, 19), "", 13},
    };
    for (const auto& c : controls) {
      QWidget& control = Child(*window, c.name);
      EXPECT_EQ(control.geometry(), c.place) << c.name;
      EXPECT_TRUE(control.isVisible()) << c.name;
      EXPECT_EQ(control.font().pixelSize(), c.pixelSize) << c.name;
      // Stays empty for a control that is neither a button nor a label, which is what the table
      // expects of the panels, the view and the status bar.
      QString caption;
      if (auto* button = qobject_cast<QAbstractButton*>(&control)) caption = button->text();
      if (auto* label = qobject_cast<QLabel*>(&control)) caption = label->text();
      EXPECT_EQ(caption, c.caption) << c.name;
    }
    EXPECT_TRUE(Child<QAbstractButton>(*window, "cbVisible").isChecked());
    EXPECT_EQ(Child(*window, "plToolBar").palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    EXPECT_EQ(Child(*window, "cbVisible").palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(Child(*window, "lbURL").palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(Child(*window, "lbURL").cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(Child(*window, "frScreen").palette().color(QPalette::Window), QColor(Qt::black));
    EXPECT_EQ(Child<QStatusBar>(*window, "StatusBar").currentMessage(), "");
    QTimer& clock = Child<QTimer>(*window, "tmClock");
    EXPECT_EQ(clock.interval(), 100);
    EXPECT_FALSE(clock.isSingleShot()) << "the handler stops it";
  }
}

TEST_F(PlayerWindow, StartsFromTheSettingsFile) {
  // A state of 0, 1 or 2 means normal, minimised or maximised. Words, numbers out of range and
  // keys in another section fall back to a normal window with the box ticked. 258 is 256 + 2, so a
  // value cut down to its low byte would wrongly come out as maximised. Of the toolbar values
  // tried, just 0 clears the box; 7, -1 and "no" leave it ticked.
  const struct {
    const char* text;  // nullptr: no file
    Qt::WindowStates state;
    bool ticked;
  } cases[] = {
      {nullptr, Qt::WindowNoState, true},
      {"[Window]\nWindowState=2\nShow ToolBar=1\n", Qt::WindowMaximized, true},
      {"[Window]\nWindowState=1\n", Qt::WindowMinimized, true},
      {"[Window]\nWindowState=0\nShow ToolBar=0\n", Qt::WindowNoState, false},
      {"[Window]\nWindowState=maximised\nShow ToolBar=no\n", Qt::WindowNoState, true},
      {"[Window]\nWindowState=3\nShow ToolBar=7\n", Qt::WindowNoState, true},
      {"[Window]\nWindowState=258\n", Qt::WindowNoState, true},
      {"[Window]\nWindowState=-1\nShow ToolBar=-1\n", Qt::WindowNoState, true},
      {"[Other]\nWindowState=2\nShow ToolBar=0\n", Qt::WindowNoState, true},
  };
  for (const auto& c : cases) {
    // Keeps the cases independent of their order: one without text must find no file, not the one
    // a case before it wrote.
    QFile::remove(FIni);
    if (c.text) WriteAll(FIni, c.text);
    auto window = Make();
    EXPECT_EQ(window->windowState(), c.state) << (c.text ? c.text : "no file");
    EXPECT_EQ(Child<QAbstractButton>(*window, "cbVisible").isChecked(), c.ticked) << (c.text ? c.text : "no file");
    // A cleared box acts only at the first mouse move over the view.
    EXPECT_FALSE(Child(*window, "plToolBar").isHidden());
    // isHidden() asks whether a widget was hidden explicitly. isVisible() would not do here, being
    // false for children of a window that was never shown.
    EXPECT_FALSE(Child(*window, "StatusBar").isHidden());
    EXPECT_FALSE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  }
}

TEST_F(PlayerWindow, MouseOverTheViewHidesAndShowsTheToolbar) {
  auto window = Make();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto& screen = Child<TfrScreen>(*window, "frScreen");
  auto& checkBox = Child<QAbstractButton>(*window, "cbVisible");
  // The steps build on each other. With the box cleared, a move at y = 30 or above shows the bars
  // and one at 31 or below hides them, whether the view or the image in it sends it. With the box
  // ticked, a move leaves things as they were: step 7 stays shown after step 6, and step 11 stays
  // hidden after step 10, counting from 0.
  const struct {
    bool ticked;
    QWidget* sender;
    int y;
    bool shown;
  } steps[] = {
      {true, &screen, 500, true},
      {true, &screen, 31, true},
      {false, &screen, 31, false},
      {false, &screen, 500, false},
      {false, &screen, 30, true},
      {false, &screen, 200, false},
      {false, &screen, 0, true},
      {true, &screen, 200, true},
      {false, &screen.ImgMain(), 31, false},
      {false, &screen.ImgMain(), 12, true},
      {false, &screen.ImgMain(), 400, false},
      {true, &screen, 600, false},
  };
  int n = 0;
  for (const auto& s : steps) {
    checkBox.setChecked(s.ticked);  // from code: no click
    emit screen.MouseMove(s.sender, Qt::NoModifier, 10, s.y);
    // Changing the window flags makes Qt hide the window until it is shown again, and children of
    // a hidden window count as not visible. So the window has to be back before the bars are
    // looked at.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, kPatienceMs));
    EXPECT_EQ(Child(*window, "plToolBar").isVisible(), s.shown) << "step " << n;
    EXPECT_EQ(Child(*window, "StatusBar").isVisible(), s.shown) << "step " << n;
    EXPECT_EQ(window->windowFlags().testFlag(Qt::FramelessWindowHint), !s.shown) << "step " << n;
    ++n;
  }
}

TEST_F(PlayerWindow, ClickingTheCheckBoxTogglesItAndActsAtOnce) {
  auto window = Make();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto& checkBox = Child<QAbstractButton>(*window, "cbVisible");
  // A real click, unlike setChecked() in the test above, so the bars must go without a mouse move
  // over the view. The point lies at the left end, halfway down the box's 19 pixels.
  QTest::mouseClick(&checkBox, Qt::LeftButton, {}, QPoint(5, 9));
  EXPECT_FALSE(checkBox.isChecked());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, kPatienceMs));
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(Child(*window, "plToolBar").isVisible());
  EXPECT_FALSE(Child(*window, "StatusBar").isVisible());
}

// Stands in for the desktop's default handler of file addresses.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> Urls;
 public slots:
  // Has to be a slot, since QDesktopServices calls it by its name. That is why this class carries
  // Q_OBJECT and the .moc file is included at the end.
  void Open(const QUrl& url) { Urls.append(url); }
};

TEST_F(PlayerWindow, TheLinkLightsUpAndOpensTheDocumentation) {
  auto window = Make();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto& label = Child(*window, "lbURL");
  // Sent straight to the label, so the result does not hang on where the real pointer happens to
  // be.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&label, &enter);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0, 255, 0));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&label, &leave);
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(Qt::white));

  TUrlCatcher catcher;
  // Routes file addresses to the catcher; without it the click would start a real program on the
  // desktop. The registration holds for the whole process, so it is taken back right after the
  // click.
  QDesktopServices::setUrlHandler("file", &catcher, "Open");
  QTest::mouseClick(&label, Qt::LeftButton, {}, QPoint(200, 20));
  QDesktopServices::unsetUrlHandler("file");
  // Comparing the whole list also catches a click that opens the document twice.
  EXPECT_EQ(catcher.Urls, QList<QUrl>{QUrl::fromLocalFile(AppPath() + "README.md")});
}

TEST_F(PlayerWindow, ClosingSavesBothKeysEveryTime) {
  const struct {
    Qt::WindowStates state;
    bool ticked;
    const char* expected;
  } cases[] = {
      {Qt::WindowNoState, true, "[Window]\nWindowState=0\nShow ToolBar=1\n"},
      {Qt::WindowMaximized, false, "[Window]\nWindowState=2\nShow ToolBar=0\n"},
      {Qt::WindowMinimized, true, "[Window]\nWindowState=1\nShow ToolBar=1\n"},
  };
  for (const auto& c : cases) {
    // Saving keeps the lines of an existing file, so each case needs a fresh one to show exactly
    // what the window writes by itself.
    QFile::remove(FIni);
    auto window = Make();
    window->setWindowState(c.state);
    Child<QAbstractButton>(*window, "cbVisible").setChecked(c.ticked);
    EXPECT_TRUE(window->close());
    EXPECT_EQ(ReadAll(FIni), QByteArray(c.expected));
  }
  // Other lines of the file stay as they were.
  WriteAll(FIni, "; kept\n[Window]\nShow ToolBar=0\nWindowState=2\n[Other]\nX=1\n");
  // The two keys stand here in the opposite order to that of a newly written file. The byte
  // comparison therefore shows that values are replaced in place, not appended or sorted, and that
  // the comment and the foreign section survive.
  auto window = Make();
  EXPECT_TRUE(window->isMaximized());
  EXPECT_TRUE(window->close());
  EXPECT_EQ(ReadAll(FIni), QByteArray("; kept\n[Window]\nShow ToolBar=0\nWindowState=2\n[Other]\nX=1\n"));
}

TEST_F(PlayerWindow, ClosesWithOneLineOnStderrWhenTheSettingsCannotBeWritten) {
  ASSERT_TRUE(QDir().mkpath(FIni));  // a directory where the file should be
  auto window = Make();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  testing::internal::CaptureStderr();
  EXPECT_TRUE(window->close());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(window->isVisible());
  // Compared as a prefix, up to the opening bracket: the reason after it is left out of the
  // comparison.
  const std::string expected = QApplication::applicationName().toStdString() +
                               ": settings not saved: Cannot write settings file \"" + FIni.toStdString() +
                               "\": the existing file cannot be read (";
  EXPECT_EQ(err.substr(0, expected.size()), expected);
  // One line break in all, and that at the very end, makes it exactly one line.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(err.back(), '\n');
}

// Adds the revision as a parameter to the existing fixture: WithParamInterface supplies GetParam()
// without a second test base. Tests written with TEST_P on this class run once for each revision,
// those on PlayerWindow once.
class PlayerWindowRevision : public PlayerWindow, public ::testing::WithParamInterface<TRevision> {
 protected:
  // Waits until the view shows picture (and playback has ended).
  static bool Shows(TfmTevrinPlayer& window, const QImage& picture) {
    auto& screen = Child<TfrScreen>(window, "frScreen");
    // qWaitFor() keeps the event loop running, so playback advances while this waits. Both sides
    // are converted to one format because QImage counts images of different formats as unequal
    // even when their pixels look the same.
    return QTest::qWaitFor(
        [&] {
          return !window.Player().Playing() && screen.Image().Current().convertToFormat(QImage::Format_RGB32) ==
                                                   picture.convertToFormat(QImage::Format_RGB32);
        },
        kPatienceMs);
  }
};

TEST_P(PlayerWindowRevision, PlaysTheFirstArgumentWhenTheClockFires) {
  const std::vector<QImage> pictures = WriteNumberedRecording(Path("a.tvr"), {QSize(640, 480), 5, 100});
  auto window = Make(GetParam(), {Path("a.tvr"), "ignored"});
  window->show();
  // Has to come straight after show(), before anything runs the event loop and lets the clock
  // fire.
  EXPECT_FALSE(window->Player().Opened()) << "nothing happens before the clock fires";
  EXPECT_TRUE(Child<QTimer>(*window, "tmClock").isActive());
  ASSERT_TRUE(Shows(*window, pictures.back()));
  EXPECT_FALSE(Child<QTimer>(*window, "tmClock").isActive());
  EXPECT_TRUE(window->Player().Opened());
  // Centred in the 800 x 528 view at its natural size: (800 - 640) / 2 = 80 and (528 - 480) / 2 =
  // 24.
  EXPECT_EQ(Child<TfrScreen>(*window, "frScreen").ImgMain().geometry(), QRect(80, 24, 640, 480));
}

TEST_P(PlayerWindowRevision, AMissingFileShowsAnErrorBoxAndTheWindowGoesOn) {
  const std::vector<QImage> pictures = WriteNumberedRecording(Path("b.tvr"), {QSize(320, 240), 4, 50});
  const QString missing = Path("missing.tvr");
  TBoxSeen box;
  // Set up before the window is shown, because the box comes up from the clock, inside the wait
  // below.
  TModalAnswer answerBox([&](QWidget& modal) {
    auto& message = dynamic_cast<QMessageBox&>(modal);
    box = {message.windowTitle(), message.text()};
    message.accept();
  });
  auto window = Make(GetParam(), {missing});
  window->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return answerBox.Seen == 1; }, kPatienceMs));
  EXPECT_EQ(box.Text, "Cannot open file \"" + missing + "\". No such file or directory");
  EXPECT_EQ(box.Title, QApplication::applicationDisplayName());
  EXPECT_FALSE(window->Player().Opened());

  // A pipe chosen in the open dialog is named for what it is, not waited on.
  ASSERT_EQ(mkfifo(Path("pipe.tvr").toLocal8Bit().constData(), 0600), 0);
  std::unique_ptr<TModalAnswer> answerPipeBox;
  TModalAnswer answerPipe([&](QWidget& modal) {
    // Created only once the file dialog is there. Two answerers polling from the start would both
    // seize the file dialog, and the one meant for the box would be used up. It has to exist
    // before ChooseFile(), as confirming the dialog is what leads to the box.
    answerPipeBox = std::make_unique<TModalAnswer>([&](QWidget& boxModal) {
      box = {boxModal.windowTitle(), dynamic_cast<QMessageBox&>(boxModal).text()};
      dynamic_cast<QMessageBox&>(boxModal).accept();
    });
    ChooseFile(modal, Path("pipe.tvr"));
  });
  QTest::mouseClick(&Child<QAbstractButton>(*window, "btOpen"), Qt::LeftButton);
  // Relies on the click returning only after the open dialog is done with, by which time the outer
  // answer has created the second one.
  ASSERT_TRUE(answerPipeBox);
  ASSERT_TRUE(QTest::qWaitFor([&] { return answerPipeBox->Seen == 1; }, kPatienceMs));
  EXPECT_TRUE(box.Text.endsWith("It is a pipe (FIFO), not a file.")) << box.Text.toStdString();
  EXPECT_FALSE(window->Player().Opened());

  // Still usable: the open dialog plays the chosen file.
  TModalAnswer answerDialog([&](QWidget& modal) { ChooseFile(modal, Path("b.tvr")); });
  // Same button and same window as for the pipe, so this also shows that neither failure left the
  // player stuck.
  QTest::mouseClick(&Child<QAbstractButton>(*window, "btOpen"), Qt::LeftButton);
  EXPECT_EQ(answerDialog.Seen, 1);
  ASSERT_TRUE(Shows(*window, pictures.back()));
}

TEST_P(PlayerWindowRevision, OpeningAnotherRecordingDuringPlaybackPlaysThatOne) {
  // Twenty pictures of one second each, so the first recording is far from its end when the dialog
  // opens. The second lasts 3 x 50 = 150 ms. Shows() waits for playback to end, so the first
  // recording running on would not pass.
  const std::vector<QImage> first = WriteNumberedRecording(Path("long.tvr"), {QSize(640, 480), 20, 1000});
  const std::vector<QImage> second = WriteNumberedRecording(Path("short.tvr"), {QSize(400, 300), 3, 50});
  auto window = Make(GetParam(), {Path("long.tvr")});
  window->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->Player().Playing(); }, kPatienceMs));
  TModalAnswer answerDialog([&](QWidget& modal) { ChooseFile(modal, Path("short.tvr")); });
  QTest::mouseClick(&Child<QAbstractButton>(*window, "btOpen"), Qt::LeftButton);
  ASSERT_TRUE(Shows(*window, second.back()));
  // The first recording is closed: another reader may lock it now.
  EXPECT_NO_THROW(TFileStream(Path("long.tvr").toStdString(), TFileStream::Share::Exclusive));
}

TEST_P(PlayerWindowRevision, PausePlayAndStopButtons) {
  WriteNumberedRecording(Path("c.tvr"), {QSize(320, 240), 40, 100});
  auto window = Make(GetParam(), {Path("c.tvr")});
  std::vector<qint64> offsets;
  // Connected before show(), so the list begins with the very first record. Each entry is the
  // offset at which a started record lies in the file.
  QObject::connect(&window->Player(), &TTvrPlayer::RecordStarted,
                   [&](qint64 offset, int, int) { offsets.push_back(offset); });
  window->show();
  auto click = [&](const char* name) { QTest::mouseClick(&Child<QAbstractButton>(*window, name), Qt::LeftButton); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return offsets.size() >= 3; }, kPatienceMs));

  click("btPause");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Player().Playing(); }, kPatienceMs));
  // Read only after playback has really stopped, since a record may still start between the click
  // and the pause. seen is then the index the next started record will get.
  const qint64 pausedAt = offsets.back();
  const size_t seen = offsets.size();
  click("btPlay");
  ASSERT_TRUE(QTest::qWaitFor([&] { return offsets.size() > seen; }, kPatienceMs));
  EXPECT_GT(offsets[seen], pausedAt) << "goes on with the next record";

  click("btStop");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->Player().Playing(); }, kPatienceMs));
  const size_t stopped = offsets.size();
  // The same button as after the pause, but stopping gives up the position: the next entry must be
  // offset 0 instead of a later one.
  click("btPlay");
  ASSERT_TRUE(QTest::qWaitFor([&] { return offsets.size() > stopped; }, kPatienceMs));
  EXPECT_EQ(offsets[stopped], 0) << "starts again from the first record";
}

// A picture that cannot be decoded is said in the window, in our words and
// alike by both revisions; no box holds the window up, so it closes at once.
TEST_P(PlayerWindowRevision, ABrokenFrameIsSaidInTheWindowAndTheWindowStillCloses) {
  // A key frame whose eight bytes cannot be unpacked, then an empty voice record. The second
  // record is there to tell a walk that ends at the error from one that goes on.
  TTvrWriter writer;
  const std::vector<uint8_t> garbage = {'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
  writer.AddRaw(rkKeyFrame, 20, garbage);
  writer.AddRaw(rkVoice, 20, {});
  writer.SaveToFile(Path("broken.tvr").toStdString());
  // Taken from the decoder itself, so the check below holds even if its wording changes.
  std::string decoderText;
  try {
    TDesktopUnZip decoder;
    decoder.DecodePayload(rkKeyFrame, garbage.data(), static_cast<int64_t>(garbage.size()));
  } catch (const std::exception& e) {
    decoderText = e.what();
  }
  // Guards the later check: with no text caught, its absence from the message would prove nothing.
  ASSERT_FALSE(decoderText.empty());

  std::vector<qint64> offsets;
  auto window = Make(GetParam(), {Path("broken.tvr")});
  QObject::connect(&window->Player(), &TTvrPlayer::RecordStarted,
                   [&](qint64 offset, int, int) { offsets.push_back(offset); });
  window->show();
  auto& problem = *window->findChild<TProblemLabel*>("lbProblem");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !problem.Message().isEmpty(); }, kPatienceMs));
  EXPECT_TRUE(problem.Message().startsWith("Picture at 00:00") && problem.Message().contains("damaged"))
      << problem.Message().toStdString() << ": what, when and what is shown instead";
  EXPECT_FALSE(problem.Message().contains(QString::fromStdString(decoderText))) << "not the decoder's words";
  if (GetParam() == TRevision::R3) {
    EXPECT_EQ(offsets.size(), 1u) << "the walk ends at the broken frame";
  } else {
    // The worker goes on to the next key frame; the walk goes on to the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return offsets.size() == 2 && !window->Player().Playing(); }, kPatienceMs));
  }
  // Lets events already queued run first, so that a box about to open would be seen.
  QTest::qWait(0);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no box";
  // The list also holds hidden top-level widgets, so only visible ones other than the window count
  // as a failure.
  for (QWidget* top : QApplication::topLevelWidgets()) {
    EXPECT_TRUE(top == window.get() || !top->isVisible())
        << "only the window shows: " << top->objectName().toStdString();
  }
  // Closed while the problem is shown: it goes at once.
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
}

// A recording whose first frame is a delta has nothing to build it on: the
// window says so, as `tvrtool check` calls it damaged, instead of nothing.
TEST_P(PlayerWindowRevision, AFirstFrameThatIsADeltaIsSaidInTheWindow) {
  // A valid recording is written first and its first record cut off, so that the deltas left are
  // genuine and only their base is lacking.
  WriteNumberedRecording(Path("whole.tvr"), {QSize(64, 48), 5, 50});
  QFile whole(Path("whole.tvr"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  const QByteArray bytes = whole.readAll();
  int32_t header[3];
  std::memcpy(header, bytes.constData(), sizeof header);  // the key frame's kind, delay and size
  QFile cut(Path("delta-first.tvr"));
  ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
  // Skips the three 32-bit header fields, 12 bytes, and the payload whose size is the third of
  // them. With a payload of 500 bytes the copy would start at byte 512, on the header of the
  // second record.
  cut.write(bytes.mid(int(sizeof header) + header[2]));
  // Closed before the window is made, so that the player finds all the bytes on disk.
  cut.close();

  auto window = Make(GetParam(), {Path("delta-first.tvr")});
  window->show();
  auto& problem = *window->findChild<TProblemLabel*>("lbProblem");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !problem.Message().isEmpty(); }, kPatienceMs));
  EXPECT_TRUE(problem.Message().contains("damaged")) << problem.Message().toStdString();
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "no box";
  EXPECT_TRUE(window->close());
}

// The generator puts R4 or R3 at the end of each test's name in place of a bare index, so a
// failure tells the revision.
INSTANTIATE_TEST_SUITE_P(Both, PlayerWindowRevision, ::testing::Values(TRevision::R4, TRevision::R3),
                         [](const auto& info) { return info.param == TRevision::R4 ? "R4" : "R3"; });

}  // namespace

#include "PlayerWindowTest.moc"
