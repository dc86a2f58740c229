#include "image/BmpFields.h"

#include <bit>

#include "core/LittleEndian.h"

namespace tvr {

TFieldPixels::TChannel TFieldPixels::Channel(uint32_t mask) {
  TChannel channel;
  channel.Mask = mask;
  if (mask == 0) return channel;
  channel.Shift = std::countr_zero(mask);
  // The file check allows contiguous masks of at most 8 bits only.
  channel.Bits = std::min(std::popcount(mask), 8);
  const uint32_t top = (uint32_t(1) << channel.Bits) - 1;
  for (uint32_t v = 0; v <= top; ++v) channel.Levels[v] = uint8_t((v * 255 + top / 2) / top);
  return channel;
}

bool TFieldPixels::Handles(const TBmpInfo& info) {
  return info.BitCount == 16 || (info.BitCount == 32 && info.Compression == biBitfields);
}

TFieldPixels::TFieldPixels(const TBmpInfo& info)
    : FBytes(info.BitCount / 8),
      FRed(Channel(info.RedMask)),
      FGreen(Channel(info.GreenMask)),
      FBlue(Channel(info.BlueMask)),
      FAlpha(Channel(info.AlphaMask)) {}

void TFieldPixels::ConvertRow(const uint8_t* src, QRgb* dst, int width) const {
  const bool alpha = FAlpha.Bits > 0;
  for (int x = 0; x < width; ++x, src += FBytes) {
    const uint32_t pixel = FBytes == 2 ? ReadLE16(src) : ReadLE32(src);
    const uint8_t a = alpha ? Level(FAlpha, pixel) : 255;
    dst[x] = qRgba(Level(FRed, pixel), Level(FGreen, pixel), Level(FBlue, pixel), a);
  }
}

}  // namespace tvr
