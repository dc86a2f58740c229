#pragma once
// The picture the screen view shows, handed over between threads: the worker
// publishes finished images, the window thread swaps the newest one in and
// repaints. The window thread never touches an image that is still being
// built, because only finished images ever enter the slot.

#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <mutex>
#include <utility>

#include "image/ImageTarget.h"

namespace tvr {

class TScreenImage : public QObject, public TImageTarget {
  Q_OBJECT
 public:
  explicit TScreenImage(QObject* parent = nullptr);

  // Any thread. On the window thread (decoding there) the image is swapped in
  // at once; from another thread it waits in the slot and the window thread
  // takes it on its next event loop pass. Images published faster than the
  // window thread takes them replace each other: only the newest is shown.
  void Publish(QImage image) override;
  void PublishChange(QImage image, QRect changed) override;

  // Window thread only.
  const QImage& Current() const { return FCurrent; }
  QSize Size() const { return FCurrent.size(); }
  // The pixels of Current() that may differ from the picture shown before
  // the last Changed; the whole picture when that is not known.
  QRect LastChanged() const { return FLastChanged; }

 signals:
  // Window thread, after a new image was swapped in. previousSize lets the
  // view refit only when the picture's size changed.
  void Changed(QSize previousSize);

 private:
  void TakePending();                        // window thread
  void SwapIn(QImage image, QRect changed);  // window thread

  std::mutex FLock;
  QImage FPending;           // guarded by FLock
  bool FHasPending = false;  // guarded by FLock; a take is already queued
  // What changed since the picture now shown, over every image published
  // since (images that replaced each other in the slot add up).
  QRect FPendingChanged;  // guarded by FLock
  QImage FCurrent;        // window thread only
  QRect FLastChanged;     // window thread only
};

}  // namespace tvr
