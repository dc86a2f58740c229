// Delta scripts over a previous image. The first two bytes (little-endian)
// give the previous image's length, its bytes follow, and the rest is the
// script. Both ways of applying a script must agree, the rewritten ranges
// must cover exactly the bytes that changed, and the decoder fed the same
// image and script as compressed frames must produce the same result, which
// then goes to the BMP reader like any decoded frame.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/DesktopUnZip.h"
#include "core/LineZip.h"
#include "testkit/ReferenceDelta.h"
#include "core/LittleEndian.h"
#include "core/TvrWriter.h"
#include "fuzz/BmpOracle.h"
#include "core/TvrFormat.h"

using namespace tvr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t wanted = ReadLE16(data);
  const size_t imageSize = std::min(wanted, size - 2);
  const std::vector<uint8_t> previous(data + 2, data + 2 + imageSize);
  const std::vector<uint8_t> script(data + 2 + imageSize, data + size);

  TMemoryStream prev, scr, out;
  prev.Write(previous.data(), int64_t(previous.size()));
  scr.Write(script.data(), int64_t(script.size()));
  ApplyLineDelta(prev, scr, out);
  if (out.Position() != 0 || out.Bytes().size() != previous.size()) std::abort();

  std::vector<uint8_t> inPlace = previous;
  std::vector<TByteSpan> spans;
  ApplyLineDeltaInPlace(inPlace.data(), int64_t(inPlace.size()), script.data(), int64_t(script.size()), &spans);
  if (inPlace != out.Bytes()) std::abort();

  int64_t last = -1;
  std::vector<bool> touched(previous.size(), false);
  for (const TByteSpan& s : spans) {
    if (s.Begin <= last || s.Begin >= s.End || s.End > int64_t(previous.size())) std::abort();
    last = s.End;
    std::fill(touched.begin() + s.Begin, touched.begin() + s.End, true);
  }
  for (size_t i = 0; i < previous.size(); ++i) {
    if (!touched[i] && inPlace[i] != previous[i]) std::abort();
  }

  TDesktopUnZip unzip;
  const std::vector<uint8_t> key = ZlibCompress(previous, 1);
  const std::vector<uint8_t> delta = ZlibCompress(script, 1);
  unzip.DecodePayload(rkKeyFrame, key.data(), int64_t(key.size()));
  unzip.DecodePayload(rkDeltaFrame, delta.data(), int64_t(delta.size()));
  if (unzip.Frame().Bytes() != inPlace || unzip.Frame().Position() != 0) std::abort();
  fuzz::CheckAndLoadBmp(unzip.Frame().Data(), size_t(unzip.Frame().Size()));
  return 0;
}
