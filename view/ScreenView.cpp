#include "view/ScreenView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>

#include "view/FrameFit.h"
#include "view/RepaintArea.h"

namespace tvr {

TImageControl::TImageControl(TScreenImage& image, QWidget* parent) : QWidget(parent), FImage(image) {
  setMouseTracking(true);
}

void TImageControl::paintEvent(QPaintEvent*) {
  const QImage& image = FImage.Current();
  if (image.isNull() || width() <= 0 || height() <= 0) return;
  QPainter painter(this);
  // Smooth only when shrinking: at natural size the pixels go through as they
  // are, and the view never enlarges.
  if (size() != image.size()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(rect(), image);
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
    imgMain.setGeometry(FEnlarge ? tvr::FrameFill(width(), height(), picture.width(), picture.height())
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
  FPan = QPoint();
  FrameResize();
  imgMain.update();
}

void TfrScreen::SetEnlarge(bool on) {
  FEnlarge = on;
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

void TfrScreen::ImageChanged(QSize previousSize) {
  // A new size (the first key frame, another recording) must be placed at
  // once rather than drawn into the old bounds until the next refit.
  if (FImage.Size() != previousSize) {
    FrameResize();
    imgMain.update();
    return;
  }
  // Same size: only what changed is scaled and drawn again.
  const QRect area = RepaintArea(FImage.LastChanged(), FImage.Size(), imgMain.size());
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
