#include "core/DesktopUnZip.h"

#include "core/Compress.h"
#include "core/TvrFormat.h"

namespace tvr {

void TDesktopUnZip::Reset() {
  FPacked.Clear();
  FFrame.Clear();
  FScript.Clear();
  FChange.Whole = true;
  FChange.Spans.clear();
  FCutShort = false;
}

void TDesktopUnZip::RestoreImage(const uint8_t* image, int64_t size, bool cutShort) {
  Reset();
  if (size > 0) FFrame.Write(image, size);
  FFrame.SetPosition(0);
  FCutShort = cutShort && size > 0;
}

void TDesktopUnZip::Decode(int32_t Kind) { DecodePayload(Kind, FPacked.Data(), FPacked.Size()); }

void TDesktopUnZip::DecodePayload(int32_t Kind, const uint8_t* payload, int64_t size) {
  if (Kind == rkKeyFrame) {
    FChange.Whole = true;
    FChange.Spans.clear();
    FCutShort = false;
    // Straight into the image's own buffer, which keeps its memory when the
    // new image is as long as the last.
    FCutShort = !FKeyInflater.Inflate(payload, size, FFrame, FFrame.Size()) && FFrame.Size() > 0;
  } else if (Kind == rkDeltaFrame) {
    FChange.Whole = false;
    FChange.Spans.clear();
    FScript.Clear();
    try {
      InflateBytes(payload, size, FScript);
    } catch (...) {
      // A script bomb would otherwise keep its memory in the scratch buffer.
      FScript = TMemoryStream();
      throw;
    }
    ApplyLineDeltaInPlace(FFrame.Data(), FFrame.Size(), FScript.Data(), FScript.Size(), &FChange.Spans);
    FFrame.SetPosition(0);
  }
}

}  // namespace tvr
