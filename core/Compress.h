#pragma once
// Inflating the zlib streams that carry frame payloads.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/MemoryStream.h"

struct libdeflate_decompressor;

namespace tvr {

// No frame may inflate past this: a few hundred bytes of deflate data can
// claim gigabytes, and an 8K screen at 32 bits is about 130 MiB.
inline constexpr int64_t kMaxInflatedFrameBytes = int64_t(256) << 20;

// The longest zlib stream of that many bytes: deflate's stored blocks add at
// most this (zlib's compressBound), so a frame payload past it cannot inflate
// to a picture that may be shown. Such a payload is damage and is never read.
inline constexpr int64_t kMaxFramePayloadBytes = kMaxInflatedFrameBytes + (kMaxInflatedFrameBytes >> 12) +
                                                 (kMaxInflatedFrameBytes >> 14) + (kMaxInflatedFrameBytes >> 25) + 13;

class EDecompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stream goes on past the limit it was given.
class EInflateLimit : public EDecompressionError {
 public:
  using EDecompressionError::EDecompressionError;
};

// A key frame's image refused by its first inflated bytes: they are no BMP
// headers that can be shown, or they declare a picture past the limit.
class EImageRefused : public EDecompressionError {
 public:
  using EDecompressionError::EDecompressionError;
};

// What is said of a frame payload longer than kMaxFramePayloadBytes.
std::string FramePayloadTooLargeText(int64_t size);

// Inflates the zlib stream that starts at source's position into dest at
// dest's position; dest's position is 0 afterwards. A stream that is cut short
// yields what was inflated up to the cut, and false; a whole stream true.
// Bytes after the end of the stream are ignored. Invalid data, or output past
// limit, throws EDecompressionError (EInflateLimit past the limit); dest then
// keeps what was inflated before the fault.
bool InflateStream(TMemoryStream& source, TMemoryStream& dest, int64_t limit = kMaxInflatedFrameBytes);

// The same over a plain byte range, appending to dest at its position.
bool InflateBytes(const uint8_t* data, int64_t size, TMemoryStream& dest, int64_t limit = kMaxInflatedFrameBytes);

// The zlib streams this thread has started (set up and allocated): one a
// thread, reset for each frame, unless an inflate runs inside another.
int64_t ZlibStreamsStarted();

// The length a key frame's image can reach by the BMP headers in the first
// bytes of its zlib stream, read without inflating the rest (TImageInflater
// holds the image to it), or 0 when those bytes hold no headers that can be
// shown (or the whole image: it is then a few KiB at most). A reader that
// will not hold pictures past some size can refuse one before it costs
// anything.
int64_t KeyFrameDeclaredLength(const uint8_t* data, int64_t size, int64_t limit = kMaxInflatedFrameBytes);

// Inflates a whole image in one pass when its size can be foretold: a BMP
// file says its length in its first bytes, and a recording's key frames
// mostly keep the last one's. The stream goes straight into dest (whose
// buffer is reused when the length is what it already holds). A stream that
// does not fit, is cut short or is invalid is inflated again by
// InflateBytes, so what comes out and what is thrown are InflateBytes's.
// dest is replaced, not appended to.
//
// No more is inflated than the image can use. Its first bytes (4 KiB at
// most) are inflated first: when they are no BMP headers that can be shown,
// or the headers declare a picture longer than limit, it is refused there
// (EImageRefused; dest keeps those first bytes, or nothing); otherwise an
// image that runs past the length the headers declare stops there
// (EInflateLimit), so a few bytes of deflate data claiming hundreds of
// megabytes cost what the picture would, and a stream of zeros or garbage
// costs 4 KiB.
class TImageInflater {
 public:
  TImageInflater();
  ~TImageInflater();
  TImageInflater(const TImageInflater&) = delete;
  TImageInflater& operator=(const TImageInflater&) = delete;
  TImageInflater(TImageInflater&&) noexcept = default;
  TImageInflater& operator=(TImageInflater&&) noexcept = default;

  // lastSize: the length of the image before (0: none).
  bool Inflate(const uint8_t* data, int64_t size, TMemoryStream& dest, int64_t lastSize,
               int64_t limit = kMaxInflatedFrameBytes);

 private:
  struct TDecompressorFree {
    void operator()(::libdeflate_decompressor* d) const;
  };
  std::unique_ptr<::libdeflate_decompressor, TDecompressorFree> FWhole;
};

}  // namespace tvr
