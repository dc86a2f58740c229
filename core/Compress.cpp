#include "core/Compress.h"

#include <algorithm>
#include <libdeflate.h>
#include <string>
#include <zlib.h>

#include "core/BmpCheck.h"
#include "core/LittleEndian.h"

namespace tvr {
namespace {

// One zlib stream per thread, reset for each use: starting a stream costs
// two allocations (its state, then its 32 KiB window) and more time than
// inflating a small delta script, and a walk may meet millions of those.
struct TThreadInflater {
  z_stream Z{};
  bool Ready = false;
  bool InUse = false;
  TThreadInflater() = default;
  TThreadInflater(const TThreadInflater&) = delete;
  TThreadInflater& operator=(const TThreadInflater&) = delete;
  ~TThreadInflater() {
    if (Ready) inflateEnd(&Z);
  }
};
thread_local TThreadInflater tThreadInflater;
thread_local int64_t tStreamsStarted = 0;

// A zlib stream for one inflate: the thread's, or a stream of its own when
// the thread's is in use.
class TInflater {
 public:
  TInflater() {
    TThreadInflater& shared = tThreadInflater;
    if (shared.InUse || !shared.Ready) ++tStreamsStarted;
    if (shared.InUse) {
      if (inflateInit(&FOwn) != Z_OK) throw EDecompressionError("Cannot start decompression");
      FZ = &FOwn;
      return;
    }
    const int rc = shared.Ready ? inflateReset(&shared.Z) : inflateInit(&shared.Z);
    if (rc != Z_OK) throw EDecompressionError("Cannot start decompression");
    shared.Ready = true;
    shared.InUse = true;
    FZ = &shared.Z;
    // A reset keeps the last use's buffers: nothing of them may be read.
    FZ->next_in = nullptr;
    FZ->avail_in = 0;
    FZ->next_out = nullptr;
    FZ->avail_out = 0;
    FZ->msg = nullptr;
  }
  ~TInflater() {
    if (FZ == &FOwn) {
      inflateEnd(&FOwn);
    } else {
      tThreadInflater.InUse = false;
    }
  }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  z_stream* operator->() { return FZ; }
  z_stream* get() { return FZ; }

 private:
  z_stream FOwn{};
  z_stream* FZ = nullptr;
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
            throw EInflateLimit("Frame data inflates past the limit of " + std::to_string(limit) + " bytes");
          }
          throw EDecompressionError(std::string("Invalid compressed data: ") + (z->msg ? z->msg : "zlib error"));
        }
        break;
      }
      // Growing zero-fills: the first step is after the input's length, so
      // a script of a few bytes does not cost a memset of kilobytes.
      const int64_t grow = written > 0 ? std::clamp<int64_t>(written, 4 * 1024, 64 << 20)
                                       : std::clamp<int64_t>(4 * std::max<int64_t>(size, 0), 64, 64 * 1024);
      // Exactly the step, which stays within the limit (a resize alone
      // would double the buffer's capacity past it).
      const int64_t target = std::min(start + written + grow, start + limit);
      dest.Bytes().reserve(static_cast<size_t>(target));
      dest.SetSize(target);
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

namespace {

// Deflate turns at most 258 bytes into one code of at least 2 bits, so no
// stream inflates to more than about 1032 times its length: a claimed length
// past that is a lie and is not given memory.
constexpr int64_t kMaxDeflateRatio = 1032;
// A BMP file's headers alone are this long.
constexpr int64_t kSmallestImage = 14;

// Enough of an image's first bytes for its headers and colour table.
constexpr int64_t kHeadBytes = 4096;

struct THead {
  uint8_t Bytes[kHeadBytes];
  int64_t Size = 0;
  bool Ended = false;  // the stream (or its bytes) ended, or failed, within them
};

// The first inflated bytes of a stream.
void InflateHead(const uint8_t* data, int64_t size, THead& head) {
  TInflater z;
  z->next_in = const_cast<Bytef*>(data);
  z->avail_in = static_cast<uInt>(std::min<int64_t>(std::max<int64_t>(size, 0), 1 << 30));
  z->next_out = head.Bytes;
  z->avail_out = sizeof head.Bytes;
  int rc = Z_OK;
  while (z->avail_out > 0 && rc == Z_OK) rc = inflate(z.get(), Z_NO_FLUSH);
  head.Size = int64_t(sizeof head.Bytes) - z->avail_out;
  head.Ended = z->avail_out > 0 || rc != Z_OK;
}

}  // namespace

int64_t ZlibStreamsStarted() { return tStreamsStarted; }

std::string FramePayloadTooLargeText(int64_t size) {
  return "frame payload of " + std::to_string(size) + " bytes is larger than any picture's compressed data (at most " +
         std::to_string(kMaxFramePayloadBytes) + " bytes)";
}

int64_t KeyFrameDeclaredLength(const uint8_t* data, int64_t size, int64_t limit) {
  THead head;
  InflateHead(data, size, head);
  if (head.Ended) return 0;
  const TBmpCheck check = CheckBmpHeaders(head.Bytes, size_t(head.Size), TPixelData::MayEndEarly);
  if (!check.Ok()) return 0;
  return std::min(limit, std::max<int64_t>(BmpUsableLength(check.Info), ReadLE32(head.Bytes + 2)));
}

void TImageInflater::TDecompressorFree::operator()(libdeflate_decompressor* d) const {
  libdeflate_free_decompressor(d);
}

TImageInflater::TImageInflater() : FWhole(libdeflate_alloc_decompressor()) {
  if (!FWhole) throw EDecompressionError("Cannot start decompression");
}

TImageInflater::~TImageInflater() = default;

bool TImageInflater::Inflate(const uint8_t* data, int64_t size, TMemoryStream& dest, int64_t lastSize, int64_t limit) {
  const int64_t most = std::min(limit, std::max<int64_t>(size, 0) * kMaxDeflateRatio + 1024);
  THead head;
  InflateHead(data, size, head);
  // What the headers allow; a stream that ends within its head is no longer.
  int64_t usable = limit;
  int64_t expected = 0;
  if (!head.Ended) {
    const TBmpCheck check = CheckBmpHeaders(head.Bytes, size_t(head.Size), TPixelData::MayEndEarly);
    const bool rle = check.Info.Compression == biRle4 || check.Info.Compression == biRle8;
    // Run-length data that starts past the head is not missing, only unseen.
    if (!check.Ok() && !(rle && check.Info.PixelOffset >= head.Size)) {
      // A picture is judged by its first bytes: what does not begin with
      // BMP headers that can be shown never becomes one, however long it
      // goes on (a stream of zeros claims gigabytes). The head is kept, as
      // what was inflated before the fault.
      dest.Clear();
      dest.Write(head.Bytes, head.Size);
      dest.SetPosition(0);
      throw EImageRefused("the image is no picture that can be shown (" + check.Error + ")");
    }
    if (BmpUsableLength(check.Info) > limit) {
      // Pictures past the limit are refused before any of them is inflated.
      dest.Clear();
      throw EImageRefused("the image's BMP headers declare " + std::to_string(BmpUsableLength(check.Info)) +
                          " bytes, past the limit of " + std::to_string(limit));
    }
    // The file's own length counts too: writers put colour profiles and
    // padding after the pixels.
    usable = std::min(limit, std::max<int64_t>(BmpUsableLength(check.Info), ReadLE32(head.Bytes + 2)));
    expected = std::min<int64_t>(ReadLE32(head.Bytes + 2), usable);
  } else if (head.Size >= 6 && head.Bytes[0] == 'B' && head.Bytes[1] == 'M') {
    expected = ReadLE32(head.Bytes + 2);
  }
  if (expected < kSmallestImage || expected > most) expected = std::min(lastSize, usable);
  // Only streams declaring the full 32 KiB window: zlib holds a smaller
  // declared window against the distances, the whole-buffer decoder does not.
  const bool fullWindow = size >= 2 && (data[0] & 0x0f) == Z_DEFLATED && (data[0] >> 4) == 7;
  if (fullWindow && expected >= kSmallestImage && expected <= most) {
    dest.SetSize(expected);
    size_t in = 0, out = 0;
    const libdeflate_result rc = libdeflate_zlib_decompress_ex(FWhole.get(), data, static_cast<size_t>(size),
                                                               dest.Data(), static_cast<size_t>(expected), &in, &out);
    if (rc == LIBDEFLATE_SUCCESS) {
      dest.SetSize(static_cast<int64_t>(out));
      dest.SetPosition(0);
      return true;
    }
  }
  // Too long for the guess, cut short or invalid: the streaming inflater
  // says which, and keeps what a cut-short stream holds.
  dest.Clear();
  try {
    return InflateBytes(data, size, dest, usable);
  } catch (const EInflateLimit&) {
    if (usable >= limit) throw;
    throw EInflateLimit("the image inflates past the " + std::to_string(usable) + " bytes its BMP headers declare");
  }
}

bool InflateStream(TMemoryStream& source, TMemoryStream& dest, int64_t limit) {
  const int64_t pos = std::min(source.Position(), source.Size());
  return InflateBytes(source.Data() + pos, source.Size() - pos, dest, limit);
}

}  // namespace tvr
