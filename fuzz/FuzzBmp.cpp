// BMP loading alone: the bytes of a decoded frame as the display gets them.

#include <cstdint>
#include <cstdlib>

#include "decode/BmpImage.h"

using namespace tvr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const QImage image = LoadBmpImage(data, size);
    if (size == 0 && !image.isNull()) std::abort();
    if (!image.isNull() && (image.width() <= 0 || image.height() <= 0)) std::abort();
  } catch (const EBmpError&) {
  }
  return 0;
}
