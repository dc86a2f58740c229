#include "view/ScreenView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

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
  FrameResize();
}

void TfrScreen::FrameResize() {
  const QSize picture = FImage.Size();
  imgMain.setGeometry(tvr::FrameResize(width(), height(), picture.width(), picture.height()));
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
