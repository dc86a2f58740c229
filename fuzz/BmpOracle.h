#pragma once
// What every fuzz target does with bytes that reach the display: the check
// without Qt and the loader must agree on what is a usable image and on its
// size. Large images (a few bytes of run-length data may describe 30 million
// pixels) are checked but not loaded: the loader takes the same paths for
// them as for small ones, only thousands of times slower, and the
// hostile-file test covers their memory bound.

#include <cstdint>
#include <cstdlib>

#include "core/BmpCheck.h"
#include "image/BmpImage.h"

namespace tvr::fuzz {

inline constexpr int64_t kMaxLoadedPixels = int64_t(1) << 16;

inline void CheckAndLoadBmp(const uint8_t* data, size_t size) {
  const TBmpCheck check = CheckBmp(data, size);
  const int64_t pixels = int64_t(check.Info.Width) * check.Info.Height;
  if (check.Ok() && (check.Info.Width < 1 || check.Info.Height < 1 || pixels > kMaxBmpPixels)) std::abort();
  const TBmpCheck headers = CheckBmpHeaders(data, size);
  if (check.Ok() && !headers.Ok()) std::abort();
  if (headers.Ok() && int64_t(headers.Info.Width) * headers.Info.Height > kMaxLoadedPixels) return;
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
