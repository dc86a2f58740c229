/*
 * Converts file rows of bit-field pixels to QRgb, with channels built once from the header's
 * masks. Handles must be asked first: a 24-bit image would give FBytes 3, yet ConvertRow would
 * read four bytes a pixel.
 */
#include "image/BmpFields.h"

#include <bit>

#include "core/LittleEndian.h"

namespace tvr {

bool TFieldPixels::Handles(const TBmpInfo& info) {
  return info.BitCount == 16 || (info.BitCount == 32 && info.Compression == biBitfields);
}

TFieldPixels::TFieldPixels(const TBmpInfo& info)
    : FBytes(info.BitCount / 8),
      FRed(TBmpChannel::Of(info.RedMask)),
      FGreen(TBmpChannel::Of(info.GreenMask)),
      FBlue(TBmpChannel::Of(info.BlueMask)),
      FAlpha(TBmpChannel::Of(info.AlphaMask)) {}

void TFieldPixels::ConvertRow(const uint8_t* src, QRgb* dst, int width) const {
  const bool alpha = FAlpha.Bits > 0;
  for (int x = 0; x < width; ++x, src += FBytes) {
    const uint32_t pixel = FBytes == 2 ? ReadLE16(src) : ReadLE32(src);
    // Without an alpha mask the pixel is opaque, in step with Format's RGB32.
    const uint8_t a = alpha ? FAlpha.Level(pixel) : 255;
    dst[x] = qRgba(FRed.Level(pixel), FGreen.Level(pixel), FBlue.Level(pixel), a);
  }
}

}  // namespace tvr
