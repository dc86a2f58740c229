#pragma once
// Inflating the zlib streams that carry frame payloads.

#include <cstdint>
#include <memory>
#include <stdexcept>

#include "core/MemoryStream.h"

struct libdeflate_decompressor;

namespace tvr {

// No frame may inflate past this: a few hundred bytes of deflate data can
// claim gigabytes, and an 8K screen at 32 bits is about 130 MiB.
inline constexpr int64_t kMaxInflatedFrameBytes = int64_t(256) << 20;

class EDecompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Inflates the zlib stream that starts at source's position into dest at
// dest's position; dest's position is 0 afterwards. A stream that is cut short
// yields what was inflated up to the cut, and false; a whole stream true.
// Bytes after the end of the stream are ignored. Invalid data, or output past
// limit, throws EDecompressionError; dest then keeps what was inflated before
// the fault.
bool InflateStream(TMemoryStream& source, TMemoryStream& dest, int64_t limit = kMaxInflatedFrameBytes);

// The same over a plain byte range, appending to dest at its position.
bool InflateBytes(const uint8_t* data, int64_t size, TMemoryStream& dest, int64_t limit = kMaxInflatedFrameBytes);

// Inflates a whole image in one pass when its size can be foretold: a BMP
// file says its length in its first bytes, and a recording's key frames
// mostly keep the last one's. The stream goes straight into dest (whose
// buffer is reused when the length is what it already holds). A stream that
// does not fit, is cut short or is invalid is inflated again by
// InflateBytes, so what comes out, what is thrown and the limit are exactly
// InflateBytes's. dest is replaced, not appended to.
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
