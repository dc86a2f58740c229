#pragma once
// A private X desktop for end-to-end tests of the real programs: an Xvfb
// server of its own (so no other test's windows get in the way) with openbox
// managing it, driven with xdotool and looked at with xwininfo, xprop and
// ImageMagick's import.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tvr::test {

// Pixel for pixel, whatever colour space the grab was tagged with.
bool SamePixels(const QImage& a, const QImage& b);

// The programs play to the test services' one sound server and are heard on
// its one null sink, so two program tests at once would hear each other:
// each holds this lock from before its desktop starts until it is gone.
class TProgramTestTurn {
 public:
  TProgramTestTurn();
  ~TProgramTestTurn();
  TProgramTestTurn(const TProgramTestTurn&) = delete;
  TProgramTestTurn& operator=(const TProgramTestTurn&) = delete;

 private:
  int FHandle;
};

struct TToolResult {
  int ExitCode = -1;
  QString Out;
};

class TDesktop {
 public:
  TDesktop();
  ~TDesktop();
  TDesktop(const TDesktop&) = delete;
  TDesktop& operator=(const TDesktop&) = delete;

  // Empty when the desktop runs; otherwise why it does not.
  const QString& Error() const { return FError; }
  // The environment with DISPLAY pointing here.
  QProcessEnvironment Environment() const;

  TToolResult Run(const QString& program, const QStringList& arguments) const;
  // Starts a program on this desktop with runtimeDir as its XDG_RUNTIME_DIR
  // and the variables of extra set, waiting until it has started (up to 10 s).
  std::unique_ptr<QProcess> Start(const QString& program, const QStringList& arguments, const QString& runtimeDir,
                                  const QProcessEnvironment& extra = {}) const;
  QImage Grab() const;

  // Visible top-level windows of a process, as X window ids.
  QStringList Windows(qint64 pid) const;
  QString Name(const QString& window) const;
  // The window's inside on the screen.
  QRect Geometry(const QString& window) const;
  // left, right, top, bottom of the window manager's frame; all 0 without one.
  QList<int> FrameExtents(const QString& window) const;
  bool Maximized(const QString& window) const;

  // Real input events, as a person makes them.
  void MoveMouse(const QString& window, QPoint at) const;
  void Click(const QString& window, QPoint at) const;
  void DoubleClickScreen(QPoint at) const;
  // Activates the window and presses keys on it (xdotool key names).
  void Keys(const QString& window, const QString& keys) const;
  void Type(const QString& window, const QString& text) const;
  // Presses keys on whatever has the keyboard now.
  void Keys(const QString& keys) const;

 private:
  QProcess FXvfb;
  QProcess FOpenbox;
  QString FDisplay;
  QString FError;
};

// Polls condition until it holds or patienceMs pass; true when it held.
bool WaitUntil(const std::function<bool()>& condition, int patienceMs = 30000);

}  // namespace tvr::test
