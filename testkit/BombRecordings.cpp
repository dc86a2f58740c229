/*
 * Writes recordings in which small compressed records inflate to a huge size, or a header
 * announces a payload that is never written. WriteBombRecording puts the records of the chosen
 * kind between two copies of one good key frame and returns where each record starts.
 * ZlibOfHeadThenZeros makes the compressed payloads; a repeated payload is made once and written
 * count times.
 */
#include "testkit/BombRecordings.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

#include "core/Compress.h"
#include "core/LittleEndian.h"
#include "core/TvrFormat.h"
#include "core/TvrWriter.h"
#include "testkit/BmpBuild.h"

namespace tvr::test {

using Bytes = std::vector<uint8_t>;

// Returns a zlib stream that inflates to head and then zeros up to total bytes; a head already
// that long is kept whole, with no zeros. The zlib header and checksum are put around raw deflate
// data by hand, because deflate's own checksum would count a repeated megabyte only once.
Bytes ZlibOfHeadThenZeros(const Bytes& head, int64_t total) {
  // Deflating hundreds of megabytes takes seconds: the zeros are deflated a
  // megabyte at a time after a full flush, which makes each megabyte's
  // deflate bytes the same, so they are made once and repeated.
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit");
  Bytes out = {0x78, 0xDA};
  auto raw = [&](const uint8_t* data, int64_t n, int flush) {
    Bytes part;
    uint8_t buffer[1 << 16];
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(n);
    // A full buffer may mean that more output is waiting, so deflate runs again until it leaves
    // room.
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      part.insert(part.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0);
    return part;
  };
  const int64_t zerosLeft = total - int64_t(head.size());
  const Bytes first = raw(head.data(), int64_t(head.size()), zerosLeft > 0 ? Z_FULL_FLUSH : Z_FINISH);
  out.insert(out.end(), first.begin(), first.end());
  uLong adler = adler32(1, head.data(), uInt(head.size()));
  if (zerosLeft > 0) {
    constexpr int64_t kChunk = 1 << 20;
    const Bytes zeros(kChunk, 0);
    // Subtracting one keeps the closing piece from being empty: 2 MiB of zeros gives one repeated
    // chunk and a last piece of 1 MiB.
    const int64_t whole = (zerosLeft - 1) / kChunk;
    if (whole > 0) {
      const Bytes chunk = raw(zeros.data(), kChunk, Z_FULL_FLUSH);
      const uLong chunkAdler = adler32(1, zeros.data(), uInt(kChunk));
      for (int64_t i = 0; i < whole; ++i) {
        out.insert(out.end(), chunk.begin(), chunk.end());
        // Extends the checksum by a chunk from the chunk's own checksum and length, without
        // reading its zeros again.
        adler = adler32_combine(adler, chunkAdler, kChunk);
      }
    }
    const int64_t last = zerosLeft - whole * kChunk;
    const Bytes end = raw(zeros.data(), last, Z_FINISH);
    out.insert(out.end(), end.begin(), end.end());
    adler = adler32_combine(adler, adler32(1, zeros.data(), uInt(last)), last);
  }
  deflateEnd(&z);
  // A zlib stream ends with its Adler-32, high byte first.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(adler >> shift));
  return out;
}

Bytes BombGoodPicture() { return MakePatternBmp({.Name = "good", .Width = 64, .Height = 48, .BitCount = 24}); }

// The offsets include both good frames: count + 2 of them, or 3 for EmptyOps and HugeSize, which
// write one record whatever count is.
std::vector<int64_t> WriteBombRecording(const std::string& path, TBomb kind, int count, int32_t delayMs) {
  // Just under the limit: a stream of exactly the limit would still be whole.
  constexpr int64_t kJustUnder = kMaxInflatedFrameBytes - 4096;
  const Bytes good = BombGoodPicture();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<int64_t> offsets;
  int64_t at = 0;
  auto put = [&](const Bytes& bytes) {
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    at += int64_t(bytes.size());
  };
  auto record = [&](int32_t recordKind, const Bytes& payload) {
    TTvrWriter w;
    w.AddRaw(recordKind, delayMs, payload);
    offsets.push_back(at);
    put(w.Bytes());
  };
  auto keyFrame = [&] {
    TTvrWriter w;
    w.AddKeyFrame(good, delayMs);
    offsets.push_back(at);
    put(w.Bytes());
  };

  keyFrame();
  switch (kind) {
    case TBomb::KeyFrames: {
      // The headers of the good picture, whose pixels end long before the zeros.
      const Bytes head(good.begin(), good.begin() + 54);
      const Bytes payload = ZlibOfHeadThenZeros(head, kJustUnder);
      for (int i = 0; i < count; ++i) record(rkKeyFrame, payload);
      break;
    }
    case TBomb::ZeroKeyFrames:
    case TBomb::GarbageKeyFrames: {
      Bytes head;
      if (kind == TBomb::GarbageKeyFrames) {
        uint32_t state = 99;
        // The fixed start value gives the same 4096 bytes on every run. They count towards the
        // total, so that many fewer zeros follow.
        for (int i = 0; i < 4096; ++i) head.push_back(uint8_t((state = state * 1103515245u + 12345u) >> 16));
      }
      const Bytes payload = ZlibOfHeadThenZeros(head, kJustUnder);
      for (int i = 0; i < count; ++i) record(rkKeyFrame, payload);
      break;
    }
    case TBomb::DeltaFrames: {
      const Bytes payload = ZlibOfHeadThenZeros({}, kJustUnder);
      for (int i = 0; i < count; ++i) record(rkDeltaFrame, payload);
      break;
    }
    case TBomb::EmptyOps:
      record(rkDeltaFrame, ZlibOfHeadThenZeros({}, int64_t(80'000'000) * 3));
      break;
    case TBomb::HugeSize: {
      constexpr int32_t kHuge = 2'000'000'000;
      uint8_t header[kRecordHeaderSize];
      WriteLE32(header, uint32_t(rkKeyFrame));
      WriteLE32(header + 4, uint32_t(delayMs));
      WriteLE32(header + 8, uint32_t(kHuge));
      offsets.push_back(at);
      put(Bytes(header, header + kRecordHeaderSize));
      // The payload is a hole: nothing is written for it.
      out.seekp(kHuge, std::ios::cur);
      // The position is kept by hand, so the skipped bytes must be added or the closing key
      // frame's offset would be 2,000,000,000 too small.
      at += kHuge;
      break;
    }
  }
  // After a hole, this write is also what extends the file over it; seeking alone would leave the
  // file ending at the record header.
  keyFrame();
  if (!out) throw std::runtime_error("cannot write " + path);
  return offsets;
}

}  // namespace tvr::test
