#include "core/Resync.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/Compress.h"
#include "core/LittleEndian.h"
#include "core/LineZip.h"

namespace tvr {

// One zlib stream kept for every probe: a reset costs nothing, an init
// allocates its window.
struct TResyncScanner::TInflate {
  z_stream Stream{};
  bool Ready = false;
  TInflate() { Ready = inflateInit(&Stream) == Z_OK; }
  ~TInflate() {
    if (Ready) inflateEnd(&Stream);
  }
};

namespace {

// RFC 1950's two-byte header: deflate, a window of at most 32 KiB, the check
// bits right, no preset dictionary.
bool ZlibHeaderPlausible(const uint8_t* p) {
  return (p[0] & 0x0f) == 8 && (p[0] >> 4) <= 7 && ((p[0] << 8) | p[1]) % 31 == 0 && (p[1] & 0x20) == 0;
}

// BMP file and info headers as far as they go: the signature, an info
// header size some writer uses, one plane, a bit depth there is, a size.
bool BmpHeadPlausible(const uint8_t* p, int64_t n) {
  if (n < 26 || p[0] != 'B' || p[1] != 'M') return false;
  const uint32_t infoSize = ReadLE32(p + 14);
  if (infoSize == 12) {
    const uint16_t planes = ReadLE16(p + 22), bits = ReadLE16(p + 24);
    return ReadLE16(p + 18) > 0 && ReadLE16(p + 20) > 0 && planes == 1 &&
           (bits == 1 || bits == 4 || bits == 8 || bits == 24);
  }
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 64 && infoSize != 108 && infoSize != 124) {
    return false;
  }
  if (n < 30) return false;
  const int32_t width = ReadLESigned32(p + 18), height = ReadLESigned32(p + 22);
  const uint16_t planes = ReadLE16(p + 26), bits = ReadLE16(p + 28);
  return width > 0 && height != 0 && planes == 1 &&
         (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

}  // namespace

TResyncScanner::TResyncScanner(TFileStream& stream) : FStream(stream), FInflate(std::make_unique<TInflate>()) {}

TResyncScanner::~TResyncScanner() = default;

int64_t TResyncScanner::ReadAt(int64_t at, uint8_t* out, int64_t count) {
  if (FBlockAt >= 0 && at >= FBlockAt && at + count <= FBlockAt + int64_t(FBlock.size())) {
    std::memcpy(out, FBlock.data() + (at - FBlockAt), static_cast<size_t>(count));
    return count;
  }
  FStream.SetPosition(at);
  return FStream.Read(out, count);
}

bool TResyncScanner::FramePayloadPlausible(int32_t kind, int64_t at, int32_t size) {
  const int64_t n = std::min<int64_t>(size, TResyncRule::kProbeBytes);
  FProbe.resize(static_cast<size_t>(n));
  if (ReadAt(at, FProbe.data(), n) != n || !ZlibHeaderPlausible(FProbe.data()) || !FInflate->Ready) return false;
  z_stream& z = FInflate->Stream;
  if (inflateReset(&z) != Z_OK) return false;
  uint8_t out[64];
  z.next_in = FProbe.data();
  z.avail_in = static_cast<uInt>(n);
  z.next_out = out;
  z.avail_out = sizeof out;
  const int result = inflate(&z, Z_SYNC_FLUSH);
  if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return false;
  const int64_t got = int64_t(sizeof out) - z.avail_out;
  if (kind == rkKeyFrame) return BmpHeadPlausible(out, got);
  // A delta script: a copy or an insert first; an empty script (a frame
  // that changes nothing) is a whole stream that inflates to nothing.
  if (got == 0) return result == Z_STREAM_END;
  return out[0] == opCopy || out[0] == opInsert;
}

bool TResyncScanner::Plausible(int64_t at, int64_t fileSize, int64_t& next) {
  uint8_t head[kRecordHeaderSize];
  if (fileSize - at < int64_t(kRecordHeaderSize) || ReadAt(at, head, kRecordHeaderSize) != int64_t(kRecordHeaderSize)) {
    return false;
  }
  const TRecordHeader h = ParseRecordHeader(head);
  if (h.Delay < 0 || h.Delay > TResyncRule::kMaxDelayMs || h.Size < 0) return false;
  const int64_t payloadAt = at + int64_t(kRecordHeaderSize);
  if (h.Size > fileSize - payloadAt) return false;
  next = payloadAt + h.Size;
  if (h.Kind == rkVoice) return h.Size > 0 && h.Size % TResyncRule::kVoiceBlockBytes == 0;
  if (!IsFrameKind(h.Kind) || h.Size < TResyncRule::kMinFramePayload || h.Size > kMaxFramePayloadBytes) return false;
  return FramePayloadPlausible(h.Kind, payloadAt, h.Size);
}

bool TResyncScanner::ChainAt(int64_t at, int64_t fileSize) {
  int64_t p = at;
  for (int n = 0; n < TResyncRule::kChainRecords; ++n) {
    int64_t next = 0;
    if (!Plausible(p, fileSize, next)) return false;
    if (next == fileSize) return true;
    p = next;
  }
  return true;
}

int64_t TResyncScanner::Find(int64_t from, int64_t fileSize) {
  int64_t base = std::max<int64_t>(from, 0);
  while (fileSize - base >= int64_t(kRecordHeaderSize)) {
    // Blocks overlap by three bytes, so every offset is seen with the four
    // bytes of its Kind.
    const int64_t want = std::min(TResyncRule::kScanBlock, fileSize - base);
    FBlock.resize(static_cast<size_t>(want));
    FStream.SetPosition(base);
    const int64_t got = FStream.Read(FBlock.data(), want);
    FBlock.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    FBlockAt = base;
    if (got < 4) break;
    const uint8_t* p = FBlock.data();
    const int64_t last = got - 4;
    for (int64_t i = 0; i <= last; ++i) {
      // Every known kind is below 256: three zero bytes above the first.
      if (p[i + 3] != 0 || p[i + 2] != 0 || p[i + 1] != 0) continue;
      const uint8_t k = p[i];
      if (k != rkKeyFrame && k != rkDeltaFrame && k != rkVoice) continue;
      ++FCandidates;
      if (ChainAt(base + i, fileSize)) {
        FScanned += i;
        FBlockAt = -1;
        return base + i;
      }
    }
    FScanned += got - 3;
    base += got - 3;
  }
  FBlockAt = -1;
  return -1;
}

}  // namespace tvr
