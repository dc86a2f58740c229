#include "core/DesktopUnZip.h"

#include <algorithm>
#include <string>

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

namespace {
// A delta script is a run of copies and inserts, each at least 3 bytes of
// head; one that changes the picture moves on through it by a byte or more.
// The longest that does anything is all one-byte inserts, 4 bytes for each
// byte of the picture: past that, a script can only be operations that move
// nowhere (empty copies and inserts) and is not inflated further. The slack
// lets a script end with a few such heads, as writers may.
constexpr int64_t kScriptBytesPerPictureByte = 4;
constexpr int64_t kScriptSlack = 64 * 1024;
}  // namespace

void TDesktopUnZip::DecodeRecord(const TRecordHeader& header, const uint8_t* payload, int64_t size) {
  if (header.Kind == rkDeltaFrame && header.AfterLoss) throw EDecompressionError(kAfterLossText);
  if (IsFrameKind(header.Kind) && header.Size > kMaxFramePayloadBytes) size = header.Size;
  DecodePayload(header.Kind, payload, size);
}

void TDesktopUnZip::DecodePayload(int32_t Kind, const uint8_t* payload, int64_t size) {
  if (IsFrameKind(Kind) && size > kMaxFramePayloadBytes) {
    // As a key frame whose data fails at once: nothing inflated, no image.
    if (Kind == rkKeyFrame) {
      FFrame.Clear();
      FChange.Whole = true;
      FChange.Spans.clear();
      FCutShort = false;
    }
    throw EDecompressionError(FramePayloadTooLargeText(size));
  }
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
    const int64_t scriptLimit =
        std::min(kMaxInflatedFrameBytes, kScriptBytesPerPictureByte * FFrame.Size() + kScriptSlack);
    try {
      InflateBytes(payload, size, FScript, scriptLimit);
    } catch (const EInflateLimit&) {
      FScript = TMemoryStream();
      if (scriptLimit >= kMaxInflatedFrameBytes) throw;
      throw EInflateLimit("the delta script inflates past " + std::to_string(scriptLimit) +
                          " bytes, more than any script can use on a picture of " + std::to_string(FFrame.Size()) +
                          " bytes");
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
