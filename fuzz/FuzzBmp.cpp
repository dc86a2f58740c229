// BMP loading alone: the bytes of a decoded frame as the display gets them.

#include <cstdint>

#include "fuzz/BmpOracle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tvr::fuzz::CheckAndLoadBmp(data, size);
  return 0;
}
