#include <gtest/gtest.h>
#include <zlib.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/Compress.h"
#include "core/DesktopUnZip.h"
#include "core/PictureBytes.h"
#include "core/TvrWriter.h"
#include "core/TvrFormat.h"

using namespace tvr;

namespace {

// A picture of size bytes: the BMP headers of a 32-bit picture 256 pixels
// wide with rows enough for them (a key frame is judged by its headers), then
// bytes that hardly compress, so that a cut in the stream is a cut in them.
std::vector<uint8_t> Picture(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = seed;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = uint8_t(state >> 16);
  }
  return test::WithBmpHeaders(std::move(bytes));
}

// A zlib stream of count zero bytes, made without holding them.
std::vector<uint8_t> ZeroBomb(int64_t count) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 1), Z_OK);
  std::vector<uint8_t> zeros(1 << 20, 0), out;
  std::vector<uint8_t> chunk(1 << 16);
  for (int64_t left = count; left >= 0;) {
    const int64_t n = std::min<int64_t>(left, int64_t(zeros.size()));
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(n);
    left -= n;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = chunk.data();
      z.avail_out = static_cast<uInt>(chunk.size());
      rc = deflate(&z, flush);
      out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&z);
  return out;
}

void Decode(TDesktopUnZip& unzip, int32_t kind, const std::vector<uint8_t>& payload) {
  unzip.Packed().Clear();
  unzip.Packed().Write(payload.data(), static_cast<int64_t>(payload.size()));
  unzip.Decode(kind);
}

const std::vector<uint8_t>& FrameBytes(const TDesktopUnZip& unzip) { return unzip.Frame().Bytes(); }

TEST(Decoder, KeyThenWholeCopyDeltaReproducesTheKeyFrame) {
  const auto key = Picture(5000, 1);
  TDesktopUnZip unzip;
  Decode(unzip, rkKeyFrame, ZlibCompress(key));
  EXPECT_EQ(FrameBytes(unzip), key);
  Decode(unzip, rkDeltaFrame, ZlibCompress(MakeDeltaScript(key, key)));
  EXPECT_EQ(FrameBytes(unzip), key);
  EXPECT_EQ(unzip.Frame().Position(), 0);
}

TEST(Decoder, CutShortKeyFrameGivesThePartialImage) {
  const auto key = Picture(200000, 2);
  auto payload = ZlibCompress(key);
  payload.resize(payload.size() / 2);
  TDesktopUnZip unzip;
  Decode(unzip, rkKeyFrame, payload);  // not an error
  const auto& got = FrameBytes(unzip);
  ASSERT_GT(got.size(), 0u);
  ASSERT_LT(got.size(), key.size());
  EXPECT_TRUE(std::equal(got.begin(), got.end(), key.begin()));
}

TEST(Decoder, CutShortDeltaAppliesThePartialScript) {
  const auto before = Picture(200000, 3), after = Picture(200000, 4);
  TDesktopUnZip unzip;
  Decode(unzip, rkKeyFrame, ZlibCompress(before));
  auto payload = ZlibCompress(MakeDeltaScript(before, after));
  payload.resize(payload.size() * 3 / 4);
  Decode(unzip, rkDeltaFrame, payload);
  const auto& got = FrameBytes(unzip);
  ASSERT_EQ(got.size(), before.size());
  // The new image up to where the script stopped, the previous one after.
  size_t cut = 0;
  while (cut < got.size() && got[cut] == after[cut]) ++cut;
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, got.size());
  EXPECT_TRUE(std::equal(got.begin() + cut, got.end(), before.begin() + cut));
}

TEST(Decoder, InvalidKeyFrameKeepsWhatWasInflated) {
  const auto key = Picture(100000, 5);
  auto payload = ZlibCompress(key);
  payload.back() ^= 0xff;  // the Adler-32 check fails after all the data came out
  TDesktopUnZip unzip;
  EXPECT_THROW(Decode(unzip, rkKeyFrame, payload), EDecompressionError);
  EXPECT_EQ(FrameBytes(unzip), key);

  payload = {0x78, 0x9c, 0xff, 0xff, 0xff};  // an invalid block type at once
  EXPECT_THROW(Decode(unzip, rkKeyFrame, payload), EDecompressionError);
  EXPECT_TRUE(FrameBytes(unzip).empty());
}

TEST(Decoder, InvalidDeltaLeavesTheImageUnchanged) {
  const auto key = Picture(10000, 6), next = Picture(10000, 7);
  TDesktopUnZip unzip;
  Decode(unzip, rkKeyFrame, ZlibCompress(key));
  auto payload = ZlibCompress(MakeDeltaScript(key, next));
  payload.back() ^= 0xff;
  EXPECT_THROW(Decode(unzip, rkDeltaFrame, payload), EDecompressionError);
  EXPECT_EQ(FrameBytes(unzip), key);
  EXPECT_THROW(Decode(unzip, rkDeltaFrame, {'n', 'o', 't', ' ', 'z'}), EDecompressionError);
  EXPECT_EQ(FrameBytes(unzip), key);
}

TEST(Decoder, DeltaOnAnEmptyImageGivesAnEmptyImage) {
  const auto key = Picture(1000, 8);
  const auto insertAll = ZlibCompress(MakeDeltaScript(std::vector<uint8_t>(1000, 0), key));
  TDesktopUnZip unzip;
  Decode(unzip, rkDeltaFrame, insertAll);  // before any key frame
  EXPECT_TRUE(FrameBytes(unzip).empty());
  Decode(unzip, rkKeyFrame, ZlibCompress(key));
  unzip.Reset();
  Decode(unzip, rkDeltaFrame, insertAll);
  EXPECT_TRUE(FrameBytes(unzip).empty());
}

TEST(Decoder, OtherKindsDoNothing) {
  const auto key = Picture(1000, 9);
  TDesktopUnZip unzip;
  Decode(unzip, rkKeyFrame, ZlibCompress(key));
  for (int32_t kind : {int32_t(rkVoice), 7, 0, -1}) {
    Decode(unzip, kind, {1, 2, 3});
    EXPECT_EQ(FrameBytes(unzip), key);
  }
}

struct LimitCase {
  const char* Name;
  int64_t Inflated;
  bool Refused;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.Name; }

class InflateLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(InflateLimit, StopsAtTheLimitWithBoundedMemory) {
  constexpr int64_t kLimit = 1 << 20;
  const LimitCase& c = GetParam();
  const auto bomb = ZeroBomb(c.Inflated);
  TMemoryStream out;
  if (c.Refused) {
    try {
      InflateBytes(bomb.data(), static_cast<int64_t>(bomb.size()), out, kLimit);
      FAIL() << "no error";
    } catch (const EDecompressionError& e) {
      EXPECT_STREQ(e.what(), "Frame data inflates past the limit of 1048576 bytes");
    }
  } else {
    InflateBytes(bomb.data(), static_cast<int64_t>(bomb.size()), out, kLimit);
  }
  EXPECT_EQ(out.Size(), std::min(c.Inflated, kLimit));
  EXPECT_LE(int64_t(out.Bytes().capacity()), kLimit);
  EXPECT_EQ(out.Position(), 0);
}

INSTANTIATE_TEST_SUITE_P(Bombs, InflateLimit,
                         ::testing::Values(LimitCase{"Below", (1 << 20) - 1, false},
                                           LimitCase{"Exactly", 1 << 20, false},
                                           LimitCase{"OneMore", (1 << 20) + 1, true},
                                           LimitCase{"Far", int64_t(64) << 20, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// The frame limit itself, through the decoder: a few hundred kilobytes that
// claim more than it.
TEST(Decoder, FrameAndScriptBombsStopAtTheFrameLimit) {
  const auto bomb = ZeroBomb(kMaxInflatedFrameBytes + 4096);
  ASSERT_LT(bomb.size(), 2u << 20);
  const auto key = Picture(1000, 10);
  TDesktopUnZip unzip;
  Decode(unzip, rkKeyFrame, ZlibCompress(key));
  EXPECT_THROW(Decode(unzip, rkDeltaFrame, bomb), EDecompressionError);
  EXPECT_EQ(FrameBytes(unzip), key);
  // A key frame of zeros is no BMP: refused by its first bytes, it keeps
  // no more of them than its head.
  EXPECT_THROW(Decode(unzip, rkKeyFrame, bomb), EImageRefused);
  EXPECT_LE(unzip.Frame().Size(), 4096);
}

}  // namespace
