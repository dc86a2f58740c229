#pragma once
// The frame decoder: keeps the current image (the bytes of a BMP file) and
// applies key frames and delta frames to it.

#include <cstdint>
#include <vector>

#include "core/Compress.h"
#include "core/LineZip.h"
#include "core/MemoryStream.h"
#include "core/TvrFormat.h"

namespace tvr {

// What the last Decode did to the image, so a display can redo only that.
struct TFrameChange {
  bool Whole = false;            // the image was replaced (key frame, or emptied)
  std::vector<TByteSpan> Spans;  // rewritten ranges when not Whole
};

class TDesktopUnZip {
 public:
  // The compressed payload of the frame in hand; the caller fills it.
  TMemoryStream& Packed() { return FPacked; }
  // The current image; position 0 after every Decode.
  TMemoryStream& Frame() { return FFrame; }
  const TMemoryStream& Frame() const { return FFrame; }

  // The previous image becomes empty.
  void Reset();
  // Decodes Packed() as a frame of the given kind; kinds other than key and
  // delta frame do nothing. Throws EDecompressionError on invalid zlib data:
  // a key frame then keeps what was inflated, a delta leaves the image as it
  // was.
  void Decode(int32_t Kind);
  // The same, reading the payload where it lies instead of from Packed().
  // A payload longer than kMaxFramePayloadBytes is refused unread.
  void DecodePayload(int32_t Kind, const uint8_t* payload, int64_t size);
  // A frame record as the walk hands it: one whose Size is past
  // kMaxFramePayloadBytes was not read (its payload is empty) and is refused
  // here, as DecodePayload refuses it; so is a delta frame marked AfterLoss.
  void DecodeRecord(const TRecordHeader& header, const uint8_t* payload, int64_t size);

  const TFrameChange& LastChange() const { return FChange; }
  // The inflated script of the last delta frame decoded.
  const TMemoryStream& LastScript() const { return FScript; }
  // The image comes from a key frame whose zlib stream was cut short: its
  // bytes are what was inflated up to the cut, so the BMP file may end
  // before its last row. Delta frames since keep it so.
  bool ImageCutShort() const { return FCutShort; }
  // Makes image the current image, as a frame that left it would have.
  void RestoreImage(const uint8_t* image, int64_t size, bool cutShort);

 private:
  TMemoryStream FPacked;
  TMemoryStream FFrame;
  TMemoryStream FScript;  // scratch, kept to reuse its allocation
  TImageInflater FKeyInflater;
  TFrameChange FChange;
  bool FCutShort = false;
};

}  // namespace tvr
