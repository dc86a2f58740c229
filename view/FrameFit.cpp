#include "view/FrameFit.h"

#include <algorithm>
#include <cstdint>

namespace tvr {

QRect FrameResize(int W, int H, int BW, int BH) {
  // 64-bit products: a product of two widget-sized ints can pass 2^31.
  const int64_t w = std::max(W, 0), h = std::max(H, 0);
  const int64_t bw = std::max(BW, 0), bh = std::max(BH, 0);
  int64_t width = bw, height = bh;
  if (w == 0 || h == 0) {
    width = height = 0;
  } else if (w < bw || h < bh) {
    // w/h > bw/bh, cross-multiplied so the comparison is exact. Neither
    // branch divides by zero: bh == 0 makes the test false, and the second
    // branch with bw == 0 would need h < bh while w * bh <= 0, impossible for
    // w > 0.
    if (w * bh > bw * h) {
      width = h * bw / bh;
      height = h;
    } else {
      height = w * bh / bw;
      width = w;
    }
  }
  width = std::min({width, bw, w});
  height = std::min({height, bh, h});
  const int64_t left = w - w / 2 - width / 2;
  const int64_t top = h - h / 2 - height / 2;
  return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height));
}

QRect FrameFill(int W, int H, int BW, int BH) {
  const int64_t w = std::max(W, 0), h = std::max(H, 0);
  const int64_t bw = std::max(BW, 0), bh = std::max(BH, 0);
  if (w == 0 || h == 0 || bw == 0 || bh == 0) return FrameResize(W, H, BW, BH);
  if (bw >= w || bh >= h) return FrameResize(W, H, BW, BH);  // shrunk as always
  int64_t width = w, height = h;
  if (w * bh > bw * h) {
    width = h * bw / bh;
  } else {
    height = w * bh / bw;
  }
  const int64_t left = w - w / 2 - width / 2;
  const int64_t top = h - h / 2 - height / 2;
  return QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(width), static_cast<int>(height));
}

}  // namespace tvr
