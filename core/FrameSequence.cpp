/*
 * Feeds frame records one by one through the decoder and accepts the result only if its image
 * passes the BMP check. A good frame's changed bytes are then copied into the spare picture, when
 * one is kept. Any failure goes through one path that empties the decoder and sets the wait flag,
 * which makes later deltas return early until a key frame decodes well.
 */
#include "core/FrameSequence.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "core/BmpCheck.h"
#include "core/TvrFormat.h"

namespace tvr {

bool IsDisplayable(const uint8_t* data, size_t size, std::string* why, bool cutShort) {
  if (size == 0) return true;
  TBmpCheck check = CheckBmp(data, size, cutShort ? TPixelData::MayEndEarly : TPixelData::Whole);
  if (check.Ok()) return true;
  if (why) *why = std::move(check.Error);
  return false;
}

void TFrameSequence::Reset() {
  FUnZip.Reset();
  FGood.clear();
  FKnown = true;
  FAwaitKeyFrame = false;
  FGoodCutShort = false;
  FLastError.clear();
}

void TFrameSequence::Restore(std::vector<uint8_t> picture, bool awaitKeyFrame, bool cutShort) {
  FUnZip.Reset();
  FAwaitKeyFrame = awaitKeyFrame;
  // Waiting for a key frame, the decoder holds nothing (it was reset when the
  // frame failed); otherwise it holds the picture, as after a good frame.
  if (!awaitKeyFrame) FUnZip.RestoreImage(picture.data(), static_cast<int64_t>(picture.size()), cutShort);
  // Without a spare copy, a restore that awaits a key frame leaves the picture unknown, since
  // neither the decoder nor FGood holds it.
  FKnown = FSpare == TSpare::Kept || !awaitKeyFrame;
  // Moved only now, because RestoreImage above reads the same bytes.
  if (FSpare == TSpare::Kept) FGood = std::move(picture);
  FGoodCutShort = cutShort;
  FLastError.clear();
}

TFrameSequence::TOutcome TFrameSequence::Fail(std::string why) {
  FLastError = std::move(why);
  FAwaitKeyFrame = true;
  // A refused image must not stay as the base of a later delta. FGood and FGoodCutShort are left
  // alone, so they still describe the last good picture.
  FUnZip.Reset();
  if (FSpare == TSpare::None) FKnown = false;
  return TOutcome::Failed;
}

std::vector<uint8_t> TFrameSequence::TakePicture() {
  std::vector<uint8_t> picture = std::move(FGood);
  // A decoder made anew lets go of its image's memory, not just its bytes.
  FUnZip = TDesktopUnZip();
  // Also clears FGood, whose contents are unspecified after the move.
  Reset();
  return picture;
}

TFrameSequence::TOutcome TFrameSequence::Apply(int32_t kind, const uint8_t* payload, int64_t size) {
  return Decode(kind, nullptr, payload, size);
}

TFrameSequence::TOutcome TFrameSequence::Apply(const TRecordHeader& header, const std::vector<uint8_t>& payload) {
  return Decode(header.Kind, &header, payload.data(), static_cast<int64_t>(payload.size()));
}

TFrameSequence::TOutcome TFrameSequence::Decode(int32_t kind, const TRecordHeader* header, const uint8_t* payload,
                                                int64_t size) {
  if (!IsFrameKind(kind)) return TOutcome::Skipped;
  if (kind == rkDeltaFrame && FAwaitKeyFrame) return TOutcome::Skipped;
  try {
    if (header) {
      FUnZip.DecodeRecord(*header, payload, size);
    } else {
      FUnZip.DecodePayload(kind, payload, size);
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  const TMemoryStream& image = FUnZip.Frame();
  std::string why;
  if (!IsDisplayable(image.Data(), static_cast<size_t>(image.Size()), &why, FUnZip.ImageCutShort())) {
    return Fail(std::move(why));
  }
  // Set only once the image has passed, so a failed frame cannot change it.
  FGoodCutShort = FUnZip.ImageCutShort();
  FAwaitKeyFrame = false;
  if (FSpare == TSpare::None) {
    // A good key frame makes the picture known again; a delta keeps it as
    // it was.
    if (kind == rkKeyFrame) FKnown = true;
    return TOutcome::Shown;
  }

  const TFrameChange& change = FUnZip.LastChange();
  // Copying by spans needs both buffers to be the same length; otherwise the whole image is taken.
  if (change.Whole || FGood.size() != static_cast<size_t>(image.Size())) {
    FGood.assign(image.Data(), image.Data() + image.Size());
  } else {
    for (const TByteSpan& span : change.Spans) {
      // Clips a span to the image: with 200 bytes, a span from 100 to 260 copies 100 bytes, and
      // one starting at 200 copies none.
      const int64_t end = std::min<int64_t>(span.End, image.Size());
      if (span.Begin < end) {
        std::memcpy(FGood.data() + span.Begin, image.Data() + span.Begin, static_cast<size_t>(end - span.Begin));
      }
    }
  }
  FAwaitKeyFrame = false;
  return TOutcome::Shown;
}

}  // namespace tvr
