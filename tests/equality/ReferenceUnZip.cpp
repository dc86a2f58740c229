/*
 * Decodes key and delta frames by plain steps and turns the resulting image into a picture. A
 * payload goes into the packed stream and is inflated chunk by chunk: a key frame straight into
 * the image, a delta into a script that is applied to the image left by the frames before it.
 * Frames therefore have to come in recording order, with Reset dropping that state. Header errors
 * and reader errors both leave as EBmpError.
 */
#include "equality/ReferenceUnZip.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <zlib.h>

#include "core/BmpCheck.h"
#include "core/Compress.h"
#include "core/TvrFormat.h"
#include "image/BmpImage.h"
#include "testkit/ReferenceDelta.h"

namespace tvr {
namespace {

constexpr int kChunk = 4096;

// Owns the zlib state, so that inflateEnd also runs when inflating throws. A copy would end the
// same state twice, hence none is allowed.
class TInflater {
 public:
  TInflater() {
    if (inflateInit(&FZ) != Z_OK) throw EDecompressionError("Cannot start decompression");
  }
  ~TInflater() { inflateEnd(&FZ); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  z_stream& operator*() { return FZ; }

 private:
  // Zeroed because inflateInit reads the allocator and input fields; null allocators select zlib's
  // own.
  z_stream FZ{};
};

}  // namespace

bool InflateStreamChunked(TMemoryStream& source, TMemoryStream& dest) {
  TInflater inflater;
  z_stream& z = *inflater;
  // A position past the end would make the size below negative, and the cast to uInt would turn it
  // into a huge input length.
  const int64_t pos = std::min(source.Position(), source.Size());
  z.next_in = const_cast<Bytef*>(source.Data() + pos);
  z.avail_in = static_cast<uInt>(source.Size() - pos);
  int64_t written = 0;
  uint8_t chunk[kChunk];
  for (;;) {
    z.next_out = chunk;
    z.avail_out = kChunk;
    const int rc = inflate(&z, Z_NO_FLUSH);
    int64_t got = kChunk - z.avail_out;
    bool pastLimit = false;
    // Output of exactly the limit passes. With 1000 bytes of room and 4096 inflated, 1000 are
    // still written before the throw, so dest ends up holding the limit.
    if (written + got > kMaxInflatedFrameBytes) {
      got = kMaxInflatedFrameBytes - written;
      pastLimit = true;
    }
    dest.Write(chunk, got);
    written += got;
    if (pastLimit) {
      dest.SetPosition(0);
      throw EDecompressionError("Frame data inflates past the limit of " + std::to_string(kMaxInflatedFrameBytes) +
                                " bytes");
    }
    if (rc == Z_STREAM_END) {
      dest.SetPosition(0);
      return true;
    }
    if (rc == Z_OK || rc == Z_BUF_ERROR) {
      // Room left and no input left, or no progress at all: the stream was
      // cut short, and what we have is the result.
      if (rc == Z_BUF_ERROR || (z.avail_out > 0 && z.avail_in == 0)) break;
      continue;
    }
    dest.SetPosition(0);
    throw EDecompressionError(std::string("Invalid compressed data: ") + (z.msg ? z.msg : "zlib error"));
  }
  dest.SetPosition(0);
  return false;
}

void TReferenceUnZip::Reset() {
  FPacked.Clear();
  FFrame.Clear();
  FCutShort = false;
}

void TReferenceUnZip::Decode(int32_t Kind) {
  if (Kind == rkKeyFrame) {
    FPacked.SetPosition(0);
    FFrame.Clear();
    FCutShort = false;
    // The flag is cleared beforehand because inflating may throw. A stream cut short before its
    // first byte of output leaves an empty image, which does not count as cut short.
    FCutShort = !InflateStreamChunked(FPacked, FFrame) && FFrame.Size() > 0;
  } else if (Kind == rkDeltaFrame) {
    TMemoryStream script;
    TMemoryStream output;
    FPacked.SetPosition(0);
    // The result is ignored: a script cut short is applied as far as it goes.
    InflateStreamChunked(FPacked, script);
    // The new image is built apart from FFrame, which is replaced only once this returns, so a
    // throw here or in the inflating leaves the old image. FCutShort stays as the key frame set
    // it.
    ApplyLineDelta(FFrame, script, output);
    FFrame.LoadFromStream(output);
    FFrame.SetPosition(0);
  }
}

void TReferenceUnZip::DecodePayload(int32_t Kind, const uint8_t* payload, int64_t size) {
  FPacked.Clear();
  FPacked.Write(payload, size);
  Decode(Kind);
}

test::TReferencePicture ReferencePicture(const TReferenceUnZip& decoder) {
  const TMemoryStream& frame = decoder.Frame();
  const auto size = static_cast<size_t>(frame.Size());
  if (size == 0) return {};
  const TBmpCheck check =
      CheckBmpHeaders(frame.Data(), size, decoder.CutShort() ? TPixelData::MayEndEarly : TPixelData::Whole);
  if (!check.Ok()) throw EBmpError(check.Error);
  try {
    return test::ReadReferenceBmp(frame.Data(), size, decoder.CutShort());
  } catch (const std::invalid_argument& e) {
    // Callers that sort failures by type, as the equality test does, expect EBmpError and would
    // not catch the reader's invalid_argument.
    throw EBmpError(std::string("BMP: ") + e.what());
  }
}

}  // namespace tvr
