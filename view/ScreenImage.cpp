#include "view/ScreenImage.h"

#include <QThread>
#include <utility>

namespace tvr {

TScreenImage::TScreenImage(QObject* parent) : QObject(parent) {}

void TScreenImage::Publish(QImage image) {
  if (QThread::currentThread() == thread()) {
    // Decoding on the window thread: the caller refits right after, so the
    // new picture must be current when Publish returns. Anything still in the
    // slot is older and would only be shown for a moment.
    {
      std::lock_guard lock(FLock);
      FPending = QImage();
      FHasPending = false;  // a take already queued then finds nothing
    }
    SwapIn(std::move(image));
    return;
  }
  bool queueTake = false;
  {
    std::lock_guard lock(FLock);
    FPending = std::move(image);
    queueTake = !FHasPending;
    FHasPending = true;
  }
  // One queued take per batch: the window thread gets the newest image.
  if (queueTake) QMetaObject::invokeMethod(this, &TScreenImage::TakePending, Qt::QueuedConnection);
}

void TScreenImage::TakePending() {
  QImage image;
  {
    std::lock_guard lock(FLock);
    if (!FHasPending) return;
    image = std::move(FPending);
    FPending = QImage();
    FHasPending = false;
  }
  SwapIn(std::move(image));
}

void TScreenImage::SwapIn(QImage image) {
  const QSize previousSize = FCurrent.size();
  FCurrent = std::move(image);
  emit Changed(previousSize);
}

}  // namespace tvr
