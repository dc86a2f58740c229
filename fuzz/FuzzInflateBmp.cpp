// A key frame's road: inflate, then load the result as a BMP file.
//
// The first byte steers the harness. Bit 0 set: the rest is compressed here
// first (at the level in bits 1-3), so mutations reach the BMP reader past
// the Adler-32 check, and inflating must give the rest back exactly. Bit 7
// set: inflate with a small output limit (16 << bits 4-6) instead of the
// frame limit, and check that the limit holds.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/Compress.h"
#include "core/DesktopUnZip.h"
#include "core/TvrWriter.h"
#include "fuzz/BmpOracle.h"
#include "core/TvrFormat.h"

using namespace tvr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::vector<uint8_t> body(data + 1, data + size);
  const bool compressHere = mode & 1;
  const std::vector<uint8_t> payload = compressHere ? ZlibCompress(body, (mode >> 1) & 7) : body;

  if (mode & 0x80) {
    const int64_t limit = int64_t(16) << ((mode >> 4) & 7);
    TMemoryStream dest;
    bool overLimit = false;
    try {
      InflateBytes(payload.data(), int64_t(payload.size()), dest, limit);
    } catch (const EDecompressionError&) {
      overLimit = true;  // or invalid data
    }
    if (dest.Size() > limit || dest.Position() != 0) std::abort();
    if (compressHere) {
      if (overLimit != (int64_t(body.size()) > limit)) std::abort();
      if (!overLimit && dest.Bytes() != body) std::abort();
    }
    return 0;
  }

  TDesktopUnZip unzip;
  try {
    unzip.DecodePayload(rkKeyFrame, payload.data(), int64_t(payload.size()));
  } catch (const EDecompressionError&) {
    if (compressHere) std::abort();
  }
  if (compressHere && unzip.Frame().Bytes() != body) std::abort();
  fuzz::CheckAndLoadBmp(unzip.Frame().Data(), size_t(unzip.Frame().Size()));
  return 0;
}
