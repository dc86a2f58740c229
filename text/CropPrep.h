#pragma once
// Crops of the screen made the way the OCR engine reads best: grey, dark
// text on a light ground whatever the screen's colours, contrast stretched,
// scaled up so that small screen fonts reach the glyph height its models
// were trained on, with a margin of ground around the text.

#include <QImage>
#include <cstdint>

namespace tvr::text {

// The 8-bit grey of a picture's rows [first, last), the whole width.
QImage GreyRows(const QImage& picture, int first, int last);

// Whether a grey row holds nothing but ground (a flat or nearly flat line).
bool IsBlankRow(const uint8_t* row, int width);

struct TPreparedCrop {
  QImage Image;  // null when the band holds no text-like pixels
  int Left = 0;  // the columns of the band that were kept, in the band
  int Width = 0;
  int Scale = 1;   // Image's pixels per band pixel
  int Margin = 0;  // Image's margin, in Image pixels
};

struct TCropOptions {
  bool Upscale = true;
  int Scale = 0;  // with Upscale: 0 by the band's height, or this factor
  bool FixPolarity = true;
  bool Stretch = true;
};

// band: GreyRows of a band.
TPreparedCrop PrepareCrop(const QImage& band, const TCropOptions& options = {});

// FNV-1a of an image's pixels and size: the same band content anywhere on
// the screen gives the same value.
uint64_t PixelHash(const QImage& image);

}  // namespace tvr::text
