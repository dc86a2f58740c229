/*
 * Brings up an X server and a window manager, then does each later action by running a short-lived
 * command-line tool against that display and reading what it prints. The constructor settles the
 * display number once, and Environment hands it to whatever is started afterwards, so Error has to
 * be empty before the rest is of use. A tool that fails mostly shows as an empty or zero result,
 * not as an exception, which suits callers that poll with WaitUntil until the screen looks right.
 */
#include "Desktop.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <cstring>
#include <functional>

namespace tvr::test {

// Two null images have the same size and no rows, so they count as equal.
bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  // After this both have four bytes a pixel, which the byte count of the row compare relies on.
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  for (int row = 0; row < x.height(); ++row) {
    if (std::memcmp(x.constScanLine(row), y.constScanLine(row), static_cast<size_t>(x.width()) * 4) != 0) return false;
  }
  return true;
}

std::unique_ptr<QProcess> TDesktop::Start(const QString& program, const QStringList& arguments,
                                          const QString& runtimeDir, const QProcessEnvironment& extra) const {
  auto process = std::make_unique<QProcess>();
  QProcessEnvironment env = Environment();
  env.insert("XDG_RUNTIME_DIR", runtimeDir);
  // Goes in last, so a variable in extra wins over the same one set above.
  env.insert(extra);
  process->setProcessEnvironment(env);
  process->start(program, arguments);
  // The result is not passed on: the caller gets the process object even if the start failed, and
  // has to look at its state.
  process->waitForStarted(10000);
  return process;
}

// Blocks until the present holder lets go. Close-on-exec matters: a started program that inherited
// the handle would keep the lock for as long as it ran. If the file cannot be opened, no lock is
// taken and the test goes on.
TProgramTestTurn::TProgramTestTurn()
    : FHandle(::open("/tmp/tvr-program-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
  if (FHandle >= 0) ::flock(FHandle, LOCK_EX);
}

TProgramTestTurn::~TProgramTestTurn() {
  // Closing gives up the lock. The file stays, so that those waiting and those still to come lock
  // the same one.
  if (FHandle >= 0) ::close(FHandle);
}

// Each step needs the one before it, and the first that fails leaves its reason in FError and ends
// the start there.
TDesktop::TDesktop() {
  // -displayfd: the server picks a free display and tells us its number.
  // What else the servers say goes nowhere: an unread pipe that fills up
  // would stop them.
  FXvfb.setStandardErrorFile(QProcess::nullDevice());
  // -noreset: a server that resets when its last client leaves would drop
  // openbox if our first probe came and went before openbox connected.
  FXvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"});
  if (!FXvfb.waitForStarted(10000)) {
    FError = "Xvfb does not start";
    return;
  }
  QByteArray number;
  QElapsedTimer clock;
  clock.start();
  // The number may come in pieces. Only the newline shows it is whole; without it, the 1 of 12
  // could pass for the display.
  while (!number.contains('\n') && clock.elapsed() < 20000) {
    FXvfb.waitForReadyRead(500);
    number += FXvfb.readAllStandardOutput();
  }
  if (!number.contains('\n')) {
    FError = "Xvfb gave no display number";
    return;
  }
  FDisplay = ":" + QString::fromLatin1(number.trimmed());

  // Only now, as Environment reads FDisplay.
  FOpenbox.setProcessEnvironment(Environment());
  FOpenbox.setStandardOutputFile(QProcess::nullDevice());
  FOpenbox.setStandardErrorFile(QProcess::nullDevice());
  FOpenbox.start("openbox", {"--sm-disable"});
  if (!FOpenbox.waitForStarted(10000)) {
    FError = "openbox does not start";
    return;
  }
  // A started openbox is not yet a managing one. The property on the root window shows that it has
  // taken over; a window opened earlier could be measured before it had its frame.
  const bool managing = WaitUntil(
      [&] {
        return Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).Out.contains("window id");
      },
      30000);
  if (!managing) FError = "openbox does not manage the display " + FDisplay;
}

TDesktop::~TDesktop() {
  // The window manager goes before the server it is a client of. After a start that broke off, one
  // or both may not be running and are passed over.
  for (QProcess* p : {&FOpenbox, &FXvfb}) {
    if (p->state() == QProcess::NotRunning) continue;
    p->terminate();
    if (!p->waitForFinished(5000)) {
      p->kill();
      p->waitForFinished(5000);
    }
  }
}

QProcessEnvironment TDesktop::Environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", FDisplay);
  return env;
}

TToolResult TDesktop::Run(const QString& program, const QStringList& arguments) const {
  QProcess process;
  process.setProcessEnvironment(Environment());
  process.start(program, arguments);
  TToolResult result;
  // False for a tool that could not start as well as for one that takes over 30 s; both give exit
  // code -1 and no output.
  if (!process.waitForFinished(30000)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  // An exit code means something only after a normal exit, so a crash is reported as -1 too.
  result.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.Out = QString::fromUtf8(process.readAllStandardOutput());
  return result;
}

QImage TDesktop::Grab() const {
  QProcess process;
  process.setProcessEnvironment(Environment());
  process.start("import", {"-window", "root", "png:-"});
  if (!process.waitForFinished(30000)) return QImage();
  return QImage::fromData(process.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

QStringList TDesktop::Windows(qint64 pid) const {
  // Without SkipEmptyParts, no window found would come back as one window with an empty id.
  return Run("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)}).Out.split('\n', Qt::SkipEmptyParts);
}

QString TDesktop::Name(const QString& window) const { return Run("xdotool", {"getwindowname", window}).Out.trimmed(); }

QRect TDesktop::Geometry(const QString& window) const {
  const QString info = Run("xwininfo", {"-id", window}).Out;
  // Reads the number after a label, negative for a window partly off the screen. A missing label
  // gives 0, so a window that is gone has an empty rectangle. The match heeds case, which keeps
  // "Width" from hitting "Border width".
  auto field = [&](const char* name) {
    const QRegularExpression re(QString::fromLatin1(name) + ":\\s+(-?\\d+)");
    return re.match(info).captured(1).toInt();
  };
  return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
}

QList<int> TDesktop::FrameExtents(const QString& window) const {
  const QString out = Run("xprop", {"-id", window, "_NET_FRAME_EXTENTS"}).Out;
  QList<int> extents;
  const QRegularExpression number("(\\d+)");
  // Only what follows the equals sign is searched: "= 1, 1, 20, 5" gives 1, 1, 20, 5, and output
  // without the sign gives an empty list.
  for (auto it = number.globalMatch(out.section('=', 1)); it.hasNext();) extents.append(it.next().captured(1).toInt());
  return extents;
}

bool TDesktop::Maximized(const QString& window) const {
  const QString out = Run("xprop", {"-id", window, "_NET_WM_STATE"}).Out;
  // A window stretched in one direction only has just one of the two states and does not count.
  return out.contains("_NET_WM_STATE_MAXIMIZED_VERT") && out.contains("_NET_WM_STATE_MAXIMIZED_HORZ");
}

void TDesktop::MoveMouse(const QString& window, QPoint at) const {
  Run("xdotool", {"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y())});
}

void TDesktop::Click(const QString& window, QPoint at) const {
  Run("xdotool", {"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()), "click", "1"});
}

void TDesktop::DoubleClickScreen(QPoint at) const {
  Run("xdotool",
      {"mousemove", QString::number(at.x()), QString::number(at.y()), "click", "--repeat", "2", "--delay", "80", "1"});
}

void TDesktop::Keys(const QString& window, const QString& keys) const {
  // The --sync makes xdotool wait until the window is active; otherwise the keys could go to the
  // one that had the keyboard before.
  Run("xdotool", {"windowactivate", "--sync", window, "key", keys});
}

void TDesktop::Keys(const QString& keys) const { Run("xdotool", {"key", keys}); }

void TDesktop::Type(const QString& window, const QString& text) const {
  Run("xdotool", {"windowactivate", "--sync", window, "type", "--delay", "5", text});
}

bool WaitUntil(const std::function<bool()>& condition, int patienceMs) {
  QElapsedTimer clock;
  clock.start();
  // The condition is tried before the clock is read, so it runs at least once even with no
  // patience, and once more after the last sleep. A slow condition is not cut short and can
  // overrun the limit.
  while (!condition()) {
    if (clock.elapsed() > patienceMs) return false;
    QThread::msleep(50);
  }
  return true;
}

}  // namespace tvr::test
