#pragma once
// Whatever receives decoded pictures: the decoders publish, a view or a test
// takes them. Publish may be called from any thread.

#include <QImage>
#include <QRect>
#include <utility>

namespace tvr {

class TImageTarget {
 public:
  virtual ~TImageTarget() = default;
  virtual void Publish(QImage image) = 0;
  // The same, saying which pixels may differ from the picture published
  // before, so a view can redraw only those.
  virtual void PublishChange(QImage image, QRect changed) {
    (void)changed;
    Publish(std::move(image));
  }
};

}  // namespace tvr
