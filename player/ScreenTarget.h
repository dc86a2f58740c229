#pragma once
// What the playback controller needs of the screen it plays to: somewhere to
// publish pictures, and a way to ask for the picture to be fitted to the
// window again. The view implements it; the controller knows nothing more of
// widgets.

#include "image/ImageTarget.h"

namespace tvr {

class TScreenTarget {
 public:
  virtual TImageTarget& Image() = 0;
  // Places the picture for the view's size and the picture's size.
  virtual void FrameResize() = 0;

 protected:
  ~TScreenTarget() = default;
};

}  // namespace tvr
