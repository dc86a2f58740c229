#pragma once
// Pixels whose channels are bit fields (16-bit images, and 16 and 32-bit
// images with masks) to 32-bit pixels. An n-bit channel value v becomes
// round(v * 255 / (2^n - 1)), so the largest value of any channel width is
// full brightness: a 5-bit 31 is 255, not the 248 a plain shift gives.

#include <QImage>
#include <cstdint>

#include "core/BmpChannel.h"
#include "core/BmpCheck.h"

namespace tvr {

class TFieldPixels {
 public:
  explicit TFieldPixels(const TBmpInfo& info);

  // The layouts this converts: 16-bit, and 32-bit with bit fields.
  static bool Handles(const TBmpInfo& info);
  // RGB32, or ARGB32 (not premultiplied) when there is an alpha mask.
  QImage::Format Format() const { return FAlpha.Bits > 0 ? QImage::Format_ARGB32 : QImage::Format_RGB32; }

  // One file row of width pixels into one picture row.
  void ConvertRow(const uint8_t* src, QRgb* dst, int width) const;

 private:
  int FBytes;  // 2 or 4 a pixel
  TBmpChannel FRed, FGreen, FBlue, FAlpha;
};

}  // namespace tvr
