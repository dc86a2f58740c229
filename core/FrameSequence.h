#pragma once
// The frame rules of playback, kept in one place for everything that must
// show what the player shows (the seek engine, its checkpoints, tvrtool):
// frame records are applied in order to the decoder, and a frame that fails
// (zlib data that does not inflate, or an image that is not displayable)
// leaves the last good picture on screen, resets the decoder, and has delta
// frames passed over until the next key frame.
//
// The last good picture is kept as a copy beside the decoder's image, brought
// up to date by the bytes each good frame rewrote, so a failing frame never
// costs a copy of the whole image up front.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DesktopUnZip.h"

namespace tvr {

// The picture is displayable: an empty image (no picture, as after an empty
// key frame) or a BMP file that CheckBmp passes. Fills why when it is not.
// An image let end early (a key frame whose zlib stream was cut short) is
// displayable with its missing rows black.
bool IsDisplayable(const uint8_t* data, size_t size, std::string* why = nullptr, bool cutShort = false);

class TFrameSequence {
 public:
  // Whether the last good picture is kept as a copy beside the decoder's
  // image. Without it a sequence holds one copy of the picture, but after a
  // frame that fails the picture is not known (PictureKnown) until the next
  // good key frame: for a reader that only wants pictures it can trust, such
  // as the checkpoint builder.
  enum class TSpare { Kept, None };
  explicit TFrameSequence(TSpare spare = TSpare::Kept) : FSpare(spare) {}

  enum class TOutcome {
    Shown,    // the frame's image is the picture now
    Skipped,  // not a frame, or a delta frame while waiting for a key frame
    Failed,   // the picture stays; deltas wait for the next key frame
  };

  TOutcome Apply(int32_t kind, const uint8_t* payload, int64_t size);
  TOutcome Apply(int32_t kind, const std::vector<uint8_t>& payload) {
    return Apply(kind, payload.data(), static_cast<int64_t>(payload.size()));
  }
  // A record as the walk hands it: a frame too long to be read fails.
  TOutcome Apply(const TRecordHeader& header, const std::vector<uint8_t>& payload);

  // The BMP bytes of the picture on screen; empty when there is none.
  const std::vector<uint8_t>& Picture() const { return FSpare == TSpare::Kept ? FGood : FUnZip.Frame().Bytes(); }
  // False after a failed frame when no spare copy is kept.
  bool PictureKnown() const { return FKnown; }
  // Hands the picture over without a copy and goes back to before the first
  // frame (kept spare copy only).
  std::vector<uint8_t> TakePicture();
  // The picture comes from a key frame whose zlib stream was cut short.
  bool PictureCutShort() const { return FGoodCutShort; }
  bool AwaitingKeyFrame() const { return FAwaitKeyFrame; }
  // What the last Shown frame rewrote: the whole picture, or byte spans.
  const TFrameChange& LastChange() const { return FUnZip.LastChange(); }
  // Why the last Failed frame failed.
  const std::string& LastError() const { return FLastError; }

  // Back to before the first frame: no picture.
  void Reset();
  // The state after some frame, as Picture() and AwaitingKeyFrame() gave it:
  // together they are all a later Apply depends on.
  void Restore(std::vector<uint8_t> picture, bool awaitKeyFrame, bool cutShort = false);

 private:
  TOutcome Fail(std::string why);
  TOutcome Decode(int32_t kind, const TRecordHeader* header, const uint8_t* payload, int64_t size);

  TSpare FSpare = TSpare::Kept;
  bool FKnown = true;
  TDesktopUnZip FUnZip;
  // Equals the decoder's image whenever no key frame is awaited; after a
  // failure the decoder is empty and this still holds the last good picture.
  // Empty without a spare copy.
  std::vector<uint8_t> FGood;
  bool FAwaitKeyFrame = false;
  bool FGoodCutShort = false;
  std::string FLastError;
};

}  // namespace tvr
