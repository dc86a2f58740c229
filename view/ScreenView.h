#pragma once
// The screen view: a black panel whose one child, imgMain, draws the current
// picture scaled to its own bounds. FrameResize places imgMain.

#include <QWidget>

#include "player/ScreenTarget.h"
#include "view/ScreenImage.h"

namespace tvr {

// The image control: draws the whole picture stretched to its bounds.
class TImageControl : public QWidget {
  Q_OBJECT
 public:
  TImageControl(TScreenImage& image, QWidget* parent);

 signals:
  void MouseMove(QWidget* sender, Qt::KeyboardModifiers modifiers, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  TScreenImage& FImage;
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
  // panned by dragging it; off: shrunk to fit (the default).
  void SetActualSize(bool on);
  bool ActualSize() const { return FActualSize; }
  // Fit also enlarges a picture smaller than the view (off: natural size,
  // centred on black, the default).
  void SetEnlarge(bool on);
  bool Enlarge() const { return FEnlarge; }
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

  TScreenImage FImage;
  TImageControl imgMain;
  bool FActualSize = false;
  bool FEnlarge = false;
  QPoint FPan;       // 1:1: the picture's offset from centred
  QPoint FDragFrom;  // where the pan's drag last was, in the view
  bool FPanning = false;
};

}  // namespace tvr
