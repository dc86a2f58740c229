#pragma once
// The frame decoder done the obvious way, kept as the yardstick that the
// player's decoder is checked and measured against: inflate through a
// 4096-byte buffer, build each new image in a scratch buffer the size of the
// old one, copy it back (testkit/ReferenceDelta.h), and read the whole BMP
// file for every picture (testkit/ReferenceBmp.h): none of it is the
// library's decoding or loading.

#include <cstdint>

#include "core/MemoryStream.h"
#include "testkit/ReferenceBmp.h"

namespace tvr {

// Inflates the zlib stream at source's position into dest at dest's position,
// 4096 bytes at a time; dest's position is 0 afterwards. Same results and
// failures as InflateStream, limit included: false for a stream cut short.
bool InflateStreamChunked(TMemoryStream& source, TMemoryStream& dest);

class TReferenceUnZip {
 public:
  TMemoryStream& Packed() { return FPacked; }
  const TMemoryStream& Frame() const { return FFrame; }
  void Reset();
  // As TDesktopUnZip::Decode: throws EDecompressionError on invalid data, a
  // key frame then keeps what was inflated, a delta leaves the image alone.
  void Decode(int32_t Kind);
  void DecodePayload(int32_t Kind, const uint8_t* payload, int64_t size);
  // The image is a key frame's that was cut short, as far as it goes.
  bool CutShort() const { return FCutShort; }

 private:
  TMemoryStream FPacked;
  TMemoryStream FFrame;
  bool FCutShort = false;
};

// The whole picture of the decoder's image, read by testkit's reader; an
// empty image gives an empty picture. What the display refuses is refused
// by the same header check (core/BmpCheck.h), with EBmpError
// (image/BmpImage.h), as the display's loader does.
test::TReferencePicture ReferencePicture(const TReferenceUnZip& decoder);

}  // namespace tvr
