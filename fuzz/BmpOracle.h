#pragma once
// What every fuzz target does with bytes that reach the display: the check
// without Qt and the loader must agree on what is a usable image and on its
// size. Huge images (a few bytes of run-length data may describe 30 million
// pixels) are checked but not loaded: loading them takes the same paths as
// small ones, only a thousand times slower, and the hostile-file test covers
// their memory bound.

#include <cstdint>
#include <cstdlib>

#include "decode/BmpCheck.h"
#include "decode/BmpImage.h"

namespace tvr::fuzz {

inline constexpr int64_t kMaxLoadedPixels = int64_t(1) << 20;

inline void CheckAndLoadBmp(const uint8_t* data, size_t size) {
  const TBmpCheck check = CheckBmp(data, size);
  const int64_t pixels = int64_t(check.Info.Width) * check.Info.Height;
  if (check.Ok() && (check.Info.Width < 1 || check.Info.Height < 1 || pixels > kMaxBmpPixels)) std::abort();
  if (check.Ok() && pixels > kMaxLoadedPixels) return;
  bool loaded = false;
  QImage image;
  try {
    image = LoadBmpImage(data, size);
    loaded = true;
  } catch (const EBmpError&) {
  }
  if (size == 0) {
    if (!loaded || !image.isNull()) std::abort();
    return;
  }
  if (loaded != check.Ok()) std::abort();
  if (loaded && (image.width() != check.Info.Width || image.height() != check.Info.Height)) std::abort();
}

}  // namespace tvr::fuzz
