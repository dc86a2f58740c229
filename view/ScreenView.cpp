#include "view/ScreenView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>

#include "view/AreaShrink.h"
#include "view/FrameFit.h"
#include "view/RepaintArea.h"

namespace tvr {

TImageControl::TImageControl(TScreenImage& image, QWidget* parent) : QWidget(parent), FImage(image) {
  setMouseTracking(true);
}

void TImageControl::paintEvent(QPaintEvent* event) {
  const QImage& image = FImage.Current();
  if (image.isNull() || width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  if (size() == image.size()) {
    painter.drawImage(event->rect(), image, event->rect());
    return;
  }
  if (width() <= image.width() && height() <= image.height()) {
    // Shrunk: the kept copy, control pixel for pixel.
    painter.drawImage(event->rect(), Shrunk(), event->rect());
    return;
  }
  // Enlarged only when the user asked for it (or full screen). From about
  // twice the size up each pixel becomes a block (by a whole factor all
  // blocks alike, otherwise one in ten or fewer a pixel narrower), so text
  // stays as crisp as it was recorded, also when a window asked for at 200 %
  // is a few pixels short of it; below that, smoothed by the painter, unless
  // asked to stay sharp.
  const bool blocks = 10 * width() >= 19 * image.width() && 10 * height() >= 19 * image.height();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, !blocks && !FSharp);
  painter.drawImage(rect(), image);
}

void TImageControl::SetSharp(bool on) {
  if (FSharp == on) return;
  FSharp = on;
  update();
}

void TImageControl::PictureChanged(bool sameSize, QRect changed) {
  if (!sameSize) {
    FShrunk = QImage();
    FStale = QRect();
    return;
  }
  if (!FShrunk.isNull()) FStale |= changed;
}

const QImage& TImageControl::Shrunk() {
  const QImage& image = FImage.Current();
  if (FShrunk.size() != size()) FShrunk = QImage();
  if (FShrunk.isNull()) {
    FShrunk = AreaShrink(image, size());
  } else if (!FStale.isEmpty()) {
    // Past half the picture a band costs about what the whole does.
    if (FStale.height() * 2 > image.height()) {
      FShrunk = AreaShrink(image, size());
    } else {
      ShrinkRows(image, FShrunk, FStale.top(), FStale.bottom());
    }
  }
  FStale = QRect();
  return FShrunk;
}

void TImageControl::mouseMoveEvent(QMouseEvent* event) {
  // Accepted here so the panel does not report the same move a second time.
  event->accept();
  const QPoint at = event->position().toPoint();
  emit MouseMove(this, event->modifiers(), at.x(), at.y());
}

TfrScreen::TfrScreen(QWidget* parent) : QWidget(parent), imgMain(FImage, this) {
  setObjectName(QStringLiteral("frScreen"));
  imgMain.setObjectName(QStringLiteral("imgMain"));
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);
  setMouseTracking(true);
  connect(&imgMain, &TImageControl::MouseMove, this, &TfrScreen::MouseMove);
  connect(&FImage, &TScreenImage::Changed, this, &TfrScreen::ImageChanged);
  imgMain.installEventFilter(this);
  FrameResize();
}

void TfrScreen::FrameResize() {
  const QSize picture = FImage.Size();
  if (!FActualSize) {
    imgMain.setGeometry(FEnlarge || FFullScreen
                            ? tvr::FrameFill(width(), height(), picture.width(), picture.height())
                            : tvr::FrameResize(width(), height(), picture.width(), picture.height()));
    return;
  }
  // Centred, then moved by the pan as far as the picture still covers the
  // view on that side.
  auto place = [](int view, int image, int& pan) {
    const int centred = view - view / 2 - image / 2;
    if (image <= view) {
      pan = 0;
      return centred;
    }
    const int at = std::clamp(centred + pan, view - image, 0);
    pan = at - centred;
    return at;
  };
  const int x = place(width(), picture.width(), FPan.rx());
  const int y = place(height(), picture.height(), FPan.ry());
  imgMain.setGeometry(x, y, picture.width(), picture.height());
}

void TfrScreen::SetActualSize(bool on) {
  FActualSize = on;
  FPan = on ? PanToLastArea() : QPoint();
  FrameResize();
  imgMain.update();
}

void TfrScreen::SetEnlarge(bool on) {
  FEnlarge = on;
  FrameResize();
  imgMain.update();
}

void TfrScreen::SetFullScreen(bool on) {
  FFullScreen = on;
  imgMain.SetSharp(on);
  FrameResize();
  imgMain.update();
}

bool TfrScreen::Pannable() const {
  return FActualSize && (FImage.Size().width() > width() || FImage.Size().height() > height());
}

bool TfrScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched != &imgMain) return QWidget::eventFilter(watched, event);
  const auto type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QPoint at = mapFromGlobal(mouse->globalPosition().toPoint());
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && Pannable()) {
    FPanning = true;
    FDragFrom = at;
    return true;
  }
  if (type == QEvent::MouseMove && FPanning) {
    FPan += at - FDragFrom;
    FDragFrom = at;
    FrameResize();
    return false;  // the move is still reported
  }
  if (type == QEvent::MouseButtonRelease && FPanning) {
    FPanning = false;
    return true;
  }
  return false;
}

QPoint TfrScreen::PanToLastArea() const {
  const QRect area = FRecentChanges.NewestShowing(FImage.Current());
  if (area.isEmpty()) return QPoint();
  const QSize picture = FImage.Size();
  const QPoint middle = area.center();
  // From where FrameResize centres the picture to where the area's middle
  // meets the view's; FrameResize holds it to the picture's edges.
  return QPoint(width() / 2 - middle.x() - (width() - width() / 2 - picture.width() / 2),
                height() / 2 - middle.y() - (height() - height() / 2 - picture.height() / 2));
}

void TfrScreen::ImageChanged(QSize previousSize) {
  const bool sameSize = FImage.Size() == previousSize;
  const QRect changed = FImage.LastChanged();
  imgMain.PictureChanged(sameSize, changed);
  if (!sameSize) {
    FRecentChanges.Clear();
  } else if (!changed.isEmpty() && changed != QRect(QPoint(), FImage.Size())) {
    FRecentChanges.Add(changed);
  }
  // A new size (the first key frame, another recording) must be placed at
  // once rather than drawn into the old bounds until the next refit.
  if (!sameSize) {
    FrameResize();
    imgMain.update();
    return;
  }
  // Same size: only what changed is scaled and drawn again.
  const QRect area = RepaintArea(changed, FImage.Size(), imgMain.size());
  if (!area.isEmpty()) imgMain.update(area);
}

void TfrScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FrameResize();
}

void TfrScreen::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  emit MouseMove(this, event->modifiers(), at.x(), at.y());
}

}  // namespace tvr
