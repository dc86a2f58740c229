#pragma once
// The picture of the bundled demo recording at a given moment: a desktop with
// one editor window in which a note is typed while the mouse pointer moves.

#include <QImage>
#include <QSize>

namespace tvr {

class TDemoScene {
 public:
  explicit TDemoScene(QSize screenSize, int durationMs);

  // The screen at timeMs (0 .. duration), as RGB32.
  QImage Render(int timeMs) const;

  // How many characters of the note are typed at timeMs.
  int TypedAt(int timeMs) const;
  QSize ScreenSize() const { return FSize; }

 private:
  QSize FSize;
  int FDurationMs;
};

}  // namespace tvr
