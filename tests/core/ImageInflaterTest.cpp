// The one-pass key frame inflater against the streaming one: whatever the
// stream, the same bytes, the same whole-or-cut answer and the same error;
// except that an image is judged by its first bytes, so what does not begin
// with BMP headers that can be shown, or declares a picture past the limit,
// is refused there, having inflated no more than its head.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Compress.h"
#include "core/LittleEndian.h"

using namespace tvr;

namespace {

// A BMP file: the headers of a 32-bit picture of 300 x 250 (300,054 bytes
// in all, so the image may be cut short), the length its header claims, then
// pixels that compress somewhat (runs with noise), as a screen does.
std::vector<uint8_t> Image(size_t size, uint32_t claimed) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 7;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = (i / 64) % 3 == 0 ? uint8_t(state >> 16) : uint8_t(i / 256);
  }
  bytes[0] = 'B';
  bytes[1] = 'M';
  WriteLE32(bytes.data() + 2, claimed);
  WriteLE32(bytes.data() + 6, 0);
  WriteLE32(bytes.data() + 10, 54);
  WriteLE32(bytes.data() + 14, 40);
  WriteLE32(bytes.data() + 18, 300);
  WriteLE32(bytes.data() + 22, 250);
  WriteLE32(bytes.data() + 26, 1 | (32u << 16));  // planes, bits per pixel
  for (size_t at = 30; at < 54; ++at) bytes[at] = 0;
  return bytes;
}

std::vector<uint8_t> Zip(const std::vector<uint8_t>& bytes, int windowBits = 15) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, uLong(bytes.size())));
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = uInt(bytes.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct TOutcome {
  bool Whole = false;
  std::vector<uint8_t> Bytes;
  std::string Error;
};

TOutcome Inflated(const std::function<bool(TMemoryStream&)>& inflate, const std::vector<uint8_t>& before) {
  TOutcome o;
  TMemoryStream dest;
  dest.Write(before.data(), int64_t(before.size()));
  dest.SetPosition(0);
  try {
    o.Whole = inflate(dest);
  } catch (const EDecompressionError& e) {
    o.Error = e.what();
  }
  o.Bytes = dest.Bytes();
  EXPECT_EQ(dest.Position(), 0);
  return o;
}

struct TStreamCase {
  const char* Name;
  std::function<std::vector<uint8_t>()> Payload;
  int64_t LastSize;  // the image before, as the decoder passes it
  int64_t Limit;
  // Refused by its first bytes, with this error: the streaming inflater
  // would have gone on.
  std::string Refused{};
};
void PrintTo(const TStreamCase& c, std::ostream* os) { *os << c.Name; }

constexpr size_t kSize = 300000;
const std::string kNotBmp = "the image is no picture that can be shown (BMP: not a BMP file (no \"BM\" signature))";
const std::string kPastLimit = "the image's BMP headers declare 300054 bytes, past the limit of 200000";
const std::vector<uint8_t>& Whole() {
  static const std::vector<uint8_t> zipped = Zip(Image(kSize, kSize));
  return zipped;
}

class ImageInflater : public ::testing::TestWithParam<TStreamCase> {};

TEST_P(ImageInflater, GivesWhatStreamingGives) {
  const std::vector<uint8_t> payload = GetParam().Payload();
  const int64_t limit = GetParam().Limit;
  // What the decoder holds before a key frame: the last image, or nothing.
  const std::vector<uint8_t> before(size_t(GetParam().LastSize), 0x5a);
  TImageInflater one;
  const TOutcome fast = Inflated(
      [&](TMemoryStream& dest) {
        return one.Inflate(payload.data(), int64_t(payload.size()), dest, GetParam().LastSize, limit);
      },
      before);
  if (!GetParam().Refused.empty()) {
    EXPECT_EQ(fast.Error, GetParam().Refused);
    EXPECT_LE(fast.Bytes.size(), 4096u) << "inflated past its head";
    return;
  }
  const TOutcome streamed = Inflated(
      [&](TMemoryStream& dest) {
        dest.Clear();
        return InflateBytes(payload.data(), int64_t(payload.size()), dest, limit);
      },
      before);
  EXPECT_EQ(fast.Error, streamed.Error);
  EXPECT_EQ(fast.Whole, streamed.Whole);
  EXPECT_TRUE(fast.Bytes == streamed.Bytes) << fast.Bytes.size() << " bytes against " << streamed.Bytes.size();
}

std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, ImageInflater,
    ::testing::Values(
        TStreamCase{"HeaderTellsTheLength", [] { return Whole(); }, 0, kMaxInflatedFrameBytes},
        TStreamCase{"SameLengthAsTheLastImage", [] { return Whole(); }, kSize, kMaxInflatedFrameBytes},
        TStreamCase{"HeaderClaimsTooLittle", [] { return Zip(Image(kSize, 1000)); }, 0, kMaxInflatedFrameBytes},
        TStreamCase{"HeaderClaimsTooMuch", [] { return Zip(Image(kSize, kSize * 3)); }, 0, kMaxInflatedFrameBytes},
        TStreamCase{"HeaderClaimsPastAnyStream", [] { return Zip(Image(kSize, 0xfffffff0u)); }, 0,
                    kMaxInflatedFrameBytes},
        TStreamCase{"NotABmpLastImageLonger", [] { return Zip(Changed(Image(kSize, kSize), 0, 'X')); }, kSize + 10,
                    kMaxInflatedFrameBytes, kNotBmp},
        TStreamCase{"NotABmpNoImageBefore", [] { return Zip(Changed(Image(kSize, kSize), 0, 'X')); }, 0,
                    kMaxInflatedFrameBytes, kNotBmp},
        TStreamCase{"Zeros", [] { return Zip(std::vector<uint8_t>(kSize, 0)); }, 0, kMaxInflatedFrameBytes, kNotBmp},
        TStreamCase{"UnshowableHeaders", [] { return Zip(Changed(Image(kSize, kSize), 28, 3)); }, 0,
                    kMaxInflatedFrameBytes, "the image is no picture that can be shown (BMP: unsupported bit depth 3)"},
        TStreamCase{"CutShort",
                    [] {
                      std::vector<uint8_t> z = Whole();
                      z.resize(z.size() / 2);
                      return z;
                    },
                    kSize, kMaxInflatedFrameBytes},
        TStreamCase{"DamagedInTheMiddle", [] { return Changed(Whole(), Whole().size() / 2, 0xff); }, kSize,
                    kMaxInflatedFrameBytes},
        TStreamCase{"WrongCheckSum", [] { return Changed(Whole(), Whole().size() - 1, Whole().back() ^ 1); }, kSize,
                    kMaxInflatedFrameBytes},
        TStreamCase{"BytesAfterTheStream",
                    [] {
                      std::vector<uint8_t> z = Whole();
                      z.insert(z.end(), 100, 0xab);
                      return z;
                    },
                    kSize, kMaxInflatedFrameBytes},
        TStreamCase{"SmallDeclaredWindow", [] { return Zip(Image(kSize, kSize), 10); }, kSize, kMaxInflatedFrameBytes},
        TStreamCase{"PastTheLimit", [] { return Whole(); }, 0, 200000, kPastLimit},
        TStreamCase{"PastTheLimitThoughTheHeaderFits", [] { return Zip(Image(kSize, 1000)); }, 0, 200000, kPastLimit},
        TStreamCase{"FileLengthPastTheLimit", [] { return Zip(Image(kSize, 400000)); }, 0, 350000},
        TStreamCase{"Empty", [] { return std::vector<uint8_t>(); }, kSize, kMaxInflatedFrameBytes}),
    [](const auto& info) { return std::string(info.param.Name); });

// The headers of a 32-bit picture of width x height, claiming fileLength,
// then its pixels: one grey.
std::vector<uint8_t> GreyBmp32(int32_t width, int32_t height, uint32_t fileLength = 0) {
  const uint32_t pixels = uint32_t(width) * uint32_t(height) * 4;
  std::vector<uint8_t> bytes(54 + size_t(pixels), 0x40);
  bytes[0] = 'B';
  bytes[1] = 'M';
  WriteLE32(bytes.data() + 2, fileLength ? fileLength : 54 + pixels);
  WriteLE32(bytes.data() + 6, 0);
  WriteLE32(bytes.data() + 10, 54);
  WriteLE32(bytes.data() + 14, 40);
  WriteLE32(bytes.data() + 18, uint32_t(width));
  WriteLE32(bytes.data() + 22, uint32_t(height));
  WriteLE32(bytes.data() + 26, 1 | (32u << 16));  // planes, bits per pixel
  for (size_t at = 30; at < 54; ++at) bytes[at] = 0;
  return bytes;
}

// A reader that will not hold large pictures asks a key frame's length of
// its first bytes: what its headers declare, even when the stream is cut
// right after them, and nothing (0) where no headers can be shown.
TEST(KeyFrameDeclaredLength, ComesFromTheHeadersAlone) {
  const int64_t picture = 54 + 2048 * 1024 * 4;
  const std::vector<uint8_t> whole = Zip(GreyBmp32(2048, 1024));
  const std::vector<uint8_t> head(whole.begin(), whole.begin() + 200);
  const std::vector<uint8_t> longer = Zip(GreyBmp32(2048, 1024, 64u << 20));
  const std::vector<uint8_t> notBmp = Zip(Changed(GreyBmp32(2048, 1024), 0, 'X'));
  const std::vector<uint8_t> tiny = Zip(GreyBmp32(16, 16));
  const std::vector<uint8_t> garbage(5000, 0xab);
  const std::vector<uint8_t> empty;
  const struct {
    const char* Name;
    const std::vector<uint8_t>& Payload;
    int64_t Limit;
    int64_t Expected;
  } cases[] = {
      {"whole", whole, kMaxInflatedFrameBytes, picture},
      {"cut after its headers", head, kMaxInflatedFrameBytes, picture},
      {"its file length is longer", longer, kMaxInflatedFrameBytes, 64 << 20},
      {"past the limit", longer, 1 << 20, 1 << 20},
      {"not a BMP", notBmp, kMaxInflatedFrameBytes, 0},
      {"shorter than its first 4 KiB", tiny, kMaxInflatedFrameBytes, 0},
      {"not zlib", garbage, kMaxInflatedFrameBytes, 0},
      {"empty", empty, kMaxInflatedFrameBytes, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KeyFrameDeclaredLength(c.Payload.data(), int64_t(c.Payload.size()), c.Limit), c.Expected) << c.Name;
  }
}

}  // namespace
