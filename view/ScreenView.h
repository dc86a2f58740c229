#pragma once
// The screen view: a black panel whose one child, imgMain, draws the current
// picture scaled to its own bounds. FrameResize places imgMain.

#include <QWidget>

#include "player/ScreenTarget.h"
#include "view/RecentChanges.h"
#include "view/ScreenImage.h"

namespace tvr {

// The image control: draws the whole picture stretched to its bounds. A
// picture larger than the control is shrunk by area averaging (AreaShrink.h)
// into a copy kept until the picture changes, so repaints cost a copy, and a
// change of some rows shrinks again only the rows over them.
class TImageControl : public QWidget {
  Q_OBJECT
 public:
  TImageControl(TScreenImage& image, QWidget* parent);

  // The picture changed: in the rows of changed when it kept its size,
  // wholly otherwise.
  void PictureChanged(bool sameSize, QRect changed);
  // Enlarged, every picture pixel drawn as a block of screen pixels (full
  // screen); off: smoothed, unless the factor is whole.
  void SetSharp(bool on);

 signals:
  void MouseMove(QWidget* sender, Qt::KeyboardModifiers modifiers, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  const QImage& Shrunk();

  TScreenImage& FImage;
  // Window thread: the picture shrunk to the control's size, and the source
  // rows changed since it was made (none: an empty rectangle). Null when it
  // must be made again whole.
  QImage FShrunk;
  QRect FStale;
  bool FSharp = false;
};

class TfrScreen : public QWidget, public TScreenTarget {
  Q_OBJECT
 public:
  explicit TfrScreen(QWidget* parent = nullptr);

  // The picture shown; decoders publish into it.
  TScreenImage& Image() override { return FImage; }
  QWidget& ImgMain() { return imgMain; }

  // Places imgMain for the panel's size and the picture's size. Runs on
  // every resize and whenever a picture of another size is swapped in; the
  // playback controller may call it too.
  void FrameResize() override;

  // 1:1: the picture at its natural size even when the view is smaller,
  // opening on the part that changed last (where the typing is) and panned
  // by dragging it; off: shrunk to fit (the default).
  void SetActualSize(bool on);
  bool ActualSize() const { return FActualSize; }
  // Fit also enlarges a picture smaller than the view (off: natural size,
  // centred on black, the default).
  void SetEnlarge(bool on);
  bool Enlarge() const { return FEnlarge; }
  // Full screen: fit enlarges too, sharply, whatever SetEnlarge says (which
  // holds again once it is off).
  void SetFullScreen(bool on);
  // Whether a drag on the picture pans it (1:1 and larger than the view).
  bool Pannable() const;

 signals:
  // Mouse moves over the panel and over imgMain alike (mouse tracking is on,
  // no button needed). x and y are in the coordinates of sender, the control
  // under the mouse.
  void MouseMove(QWidget* sender, Qt::KeyboardModifiers modifiers, int x, int y);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ImageChanged(QSize previousSize);
  // 1:1: the pan that puts the middle of the newest change that still shows
  // something in the middle of the view; none: centred.
  QPoint PanToLastArea() const;

  TScreenImage FImage;
  TImageControl imgMain;
  bool FActualSize = false;
  bool FEnlarge = false;
  bool FFullScreen = false;
  QPoint FPan;       // 1:1: the picture's offset from centred
  QPoint FDragFrom;  // where the pan's drag last was, in the view
  bool FPanning = false;
  // The areas the last changes of part of the picture rewrote (a whole new
  // picture leaves them as they were; a new size forgets them).
  TRecentChanges FRecentChanges;
};

}  // namespace tvr
