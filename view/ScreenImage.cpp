#include "view/ScreenImage.h"

#include <QThread>
#include <utility>

namespace tvr {

TScreenImage::TScreenImage(QObject* parent) : QObject(parent) {}

void TScreenImage::Publish(QImage image) {
  const QRect whole = image.rect();
  PublishChange(std::move(image), whole);
}

void TScreenImage::PublishChange(QImage image, QRect changed) {
  if (QThread::currentThread() == thread()) {
    // Decoding on the window thread: the caller refits right after, so the
    // new picture must be current when Publish returns. Anything still in the
    // slot is older and would only be shown for a moment.
    {
      std::lock_guard lock(FLock);
      if (FHasPending) changed |= FPendingChanged;
      FPending = QImage();
      FPendingChanged = QRect();
      FHasPending = false;  // a take already queued then finds nothing
    }
    SwapIn(std::move(image), changed);
    return;
  }
  bool queueTake = false;
  {
    std::lock_guard lock(FLock);
    FPending = std::move(image);
    FPendingChanged |= changed;
    queueTake = !FHasPending;
    FHasPending = true;
  }
  // One queued take per batch: the window thread gets the newest image.
  if (queueTake) QMetaObject::invokeMethod(this, &TScreenImage::TakePending, Qt::QueuedConnection);
}

void TScreenImage::TakePending() {
  QImage image;
  QRect changed;
  {
    std::lock_guard lock(FLock);
    if (!FHasPending) return;
    image = std::move(FPending);
    changed = FPendingChanged;
    FPending = QImage();
    FPendingChanged = QRect();
    FHasPending = false;
  }
  SwapIn(std::move(image), changed);
}

void TScreenImage::SwapIn(QImage image, QRect changed) {
  const QSize previousSize = FCurrent.size();
  FCurrent = std::move(image);
  FLastChanged = changed;
  emit Changed(previousSize);
}

}  // namespace tvr
