#include "core/Compress.h"

#include <algorithm>
#include <string>
#include <zlib.h>

namespace tvr {
namespace {

class TInflater {
 public:
  TInflater() {
    if (inflateInit(&FZ) != Z_OK) throw EDecompressionError("Cannot start decompression");
  }
  ~TInflater() { inflateEnd(&FZ); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  z_stream* operator->() { return &FZ; }
  z_stream* get() { return &FZ; }

 private:
  z_stream FZ{};
};

}  // namespace

bool InflateBytes(const uint8_t* data, int64_t size, TMemoryStream& dest, int64_t limit) {
  TInflater z;
  const int64_t start = dest.Position();
  const int64_t oldSize = dest.Size();
  int64_t written = 0;
  int64_t inputLeft = std::max<int64_t>(size, 0);
  bool whole = false;
  z->next_in = const_cast<Bytef*>(data);

  // Output goes straight into dest's buffer, grown geometrically; the unused
  // tail is cut off at the end.
  auto finish = [&] {
    dest.SetSize(std::max(oldSize, start + written));
    dest.SetPosition(0);
  };

  for (;;) {
    if (z->avail_in == 0 && inputLeft > 0) {
      const auto chunk = static_cast<uInt>(std::min<int64_t>(inputLeft, 1 << 30));
      z->avail_in = chunk;
      inputLeft -= chunk;
    }
    int64_t room = dest.Size() - (start + written);
    if (room <= 0) {
      if (written >= limit) {
        // One more byte decides whether the stream really goes on.
        uint8_t probe = 0;
        z->next_out = &probe;
        z->avail_out = 1;
        const int rc = inflate(z.get(), Z_NO_FLUSH);
        whole = rc == Z_STREAM_END;
        if (z->avail_out == 0 || (rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK)) {
          finish();
          if (z->avail_out == 0) {
            throw EDecompressionError("Frame data inflates past the limit of " + std::to_string(limit) + " bytes");
          }
          throw EDecompressionError(std::string("Invalid compressed data: ") + (z->msg ? z->msg : "zlib error"));
        }
        break;
      }
      const int64_t grow = std::clamp<int64_t>(written, 64 * 1024, 64 << 20);
      dest.SetSize(std::min(start + written + grow, start + limit));
      room = dest.Size() - (start + written);
    }
    const auto out = static_cast<uInt>(std::min<int64_t>(room, 1 << 30));
    z->next_out = dest.Data() + start + written;
    z->avail_out = out;
    const int rc = inflate(z.get(), Z_NO_FLUSH);
    written += out - z->avail_out;
    if (rc == Z_STREAM_END) {
      whole = true;
      break;
    }
    if (rc == Z_OK) continue;
    if (rc == Z_BUF_ERROR) {
      if (z->avail_in == 0 && inputLeft == 0) break;  // cut short: keep what we have
      continue;                                       // needs more room
    }
    finish();
    throw EDecompressionError(std::string("Invalid compressed data: ") + (z->msg ? z->msg : "zlib error"));
  }
  finish();
  return whole;
}

bool InflateStream(TMemoryStream& source, TMemoryStream& dest, int64_t limit) {
  const int64_t pos = std::min(source.Position(), source.Size());
  return InflateBytes(source.Data() + pos, source.Size() - pos, dest, limit);
}

}  // namespace tvr
