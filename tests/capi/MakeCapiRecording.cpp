// Writes the recording the C API's test reads, whose every picture and
// sample it knows: an 8 x 4 24-bit screen, frames at 0, 100, 300 and 400 ms
// (the one at 300 fails), 200 ms of voice at 200 ms, and a last record cut
// short. Given a cache folder, also the text index `tvrtool index` would
// leave there, of two known lines (one read with an OCR slip).
//   tvr-capi-recording OUT.tvr [CACHE_DIR]
#include <cstdio>
#include <exception>

#include "core/LittleEndian.h"
#include "core/TvrWriter.h"
#include "textstore/IndexCache.h"

namespace {

constexpr int kWidth = 8, kHeight = 4;

// A bottom-up 24-bit BMP whose pixel (x, y) from the top is
// R = 10 * x + seed, G = 20 * y + seed, B = 7 + seed.
std::vector<uint8_t> Screen(uint8_t seed) {
  const uint32_t rowBytes = kWidth * 3, pixelBytes = rowBytes * kHeight;
  std::vector<uint8_t> bmp(54 + pixelBytes, 0);
  bmp[0] = 'B';
  bmp[1] = 'M';
  tvr::WriteLE32(bmp.data() + 2, uint32_t(bmp.size()));
  tvr::WriteLE32(bmp.data() + 10, 54);
  tvr::WriteLE32(bmp.data() + 14, 40);
  tvr::WriteLE32(bmp.data() + 18, kWidth);
  tvr::WriteLE32(bmp.data() + 22, kHeight);
  tvr::WriteLE16(bmp.data() + 26, 1);
  tvr::WriteLE16(bmp.data() + 28, 24);
  tvr::WriteLE32(bmp.data() + 34, pixelBytes);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = bmp.data() + 54 + (kHeight - 1 - y) * rowBytes;
    for (int x = 0; x < kWidth; ++x) {
      row[3 * x] = uint8_t(7 + seed);
      row[3 * x + 1] = uint8_t(20 * y + seed);
      row[3 * x + 2] = uint8_t(10 * x + seed);
    }
  }
  return bmp;
}

// "Invoice 2O25 total" from 0 to 500 ms at the top, "marmalade invoice
// 2025" from 100 to 400 ms below it.
void WriteIndex(const char* recording, const char* cacheFolder) {
  const tvr::text::TIndexCache cache(cacheFolder);
  std::filesystem::create_directories(cacheFolder);
  cache.Write(tvr::text::IdentifyRecording(recording), "eng+kor", "", [](const tvr::text::TIndexRows& rows) {
    tvr::text::TTextLine line;
    line.StartMs = 0;
    line.EndMs = 500;
    line.Box = {0, 0, 8, 2};
    line.Confidence = 71.5f;
    line.Text = "Invoice 2O25 total";
    rows.Line(line);
    line.StartMs = 100;
    line.EndMs = 400;
    line.Box = {1, 2, 6, 2};
    line.Confidence = 90;
    line.Text = "marmalade invoice 2025";
    rows.Line(line);
    tvr::text::TIndexFacts facts;
    facts.DurationMs = 500;
    facts.Lines = 2;
    return facts;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.tvr [CACHE_DIR]\n", argv[0]);
    return 2;
  }
  try {
    tvr::TTvrWriter writer;
    const std::vector<uint8_t> first = Screen(0);
    writer.AddKeyFrame(first, 100);
    // Pixel (5, 1) turns pure red.
    std::vector<uint8_t> second = first;
    uint8_t* pixel = second.data() + 54 + (kHeight - 1 - 1) * kWidth * 3 + 5 * 3;
    pixel[0] = 0;
    pixel[1] = 0;
    pixel[2] = 255;
    writer.AddDeltaFrame(first, second, 100);
    // Five GSM blocks (200 ms), of bytes that decode to sound.
    std::vector<uint8_t> gsm(5 * 65);
    for (size_t i = 0; i < gsm.size(); ++i) gsm[i] = uint8_t(i * 37 + 11);
    writer.AddVoice(gsm, 100);
    writer.AddRaw(tvr::rkDeltaFrame, 100, {1, 2, 3, 4});  // no zlib stream: fails
    writer.AddKeyFrame(Screen(50), 100);
    writer.AddRawHeader(tvr::rkKeyFrame, 0, 1000, {0x78, 0x9c});  // cut short
    writer.SaveToFile(argv[1]);
    if (argc == 3) WriteIndex(argv[1], argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
