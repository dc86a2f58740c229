// GIF pictures are mapped to their palette, and their colours counted, a
// strip of rows at a time: any strip height gives the file that whole
// pictures give, read back with FFmpeg.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "export/MediaRead.h"
#include "export/MediaWriter.h"

namespace tvr {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 97, kHeight = 61;  // 61: no strip height but 1 and 61 divides it

// Thousands of colours: far more than a palette holds.
void Colour(int x, int y, uint8_t* bgr) {
  bgr[0] = static_cast<uint8_t>(x * 5 + y);
  bgr[1] = static_cast<uint8_t>(y * 4);
  bgr[2] = static_cast<uint8_t>((x * y) % 256);
}

// A bottom-up BMP of bits 24 or 32, its colours shifted by shift.
std::vector<uint8_t> Picture(int width, int height, int bits, int shift) {
  const int bytes = bits / 8, stride = (width * bytes + 3) / 4 * 4;
  std::vector<uint8_t> bmp(54 + static_cast<size_t>(stride) * height, 0);
  const auto put = [&](size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bmp[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put(2, static_cast<uint32_t>(bmp.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, static_cast<uint32_t>(bits), 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) Colour(x + shift, y + shift, &bmp[54 + (height - 1 - y) * stride + x * bytes]);
  }
  return bmp;
}

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Three pictures: one as large as the GIF, one narrower (black beside it),
// one larger (scaled down); the first counted twice.
fs::path WriteGif(const fs::path& folder, int stripRows, bool countTwiceAtOnce) {
  const fs::path path = folder / ("strips-" + std::to_string(stripRows) + ".gif");
  TWriterSetup setup;
  setup.Plan = PlanFor(".gif", false);
  setup.Width = setup.ContentWidth = kWidth;
  setup.Height = setup.ContentHeight = kHeight;
  setup.Voice = false;
  setup.GifStripRows = stripRows;
  TMediaWriter writer(path.string(), setup);
  const std::vector<std::vector<uint8_t>> pictures = {Picture(kWidth, kHeight, 32, 0), Picture(60, kHeight, 24, 40),
                                                      Picture(150, 100, 24, 90)};
  if (countTwiceAtOnce) {
    writer.CountColours(pictures[0], false, 2);
  } else {
    writer.CountColours(pictures[0], false);
    writer.CountColours(pictures[0], false);
  }
  writer.CountColours(pictures[1], false);
  writer.CountColours(pictures[2], false);
  writer.MakePalette();
  for (size_t i = 0; i < pictures.size(); ++i) {
    writer.WritePicture(*writer.Convert(pictures[i], false), static_cast<int64_t>(i) * 50, 50);
  }
  writer.Finish();
  return path;
}

TEST(GifStripTest, AnyStripHeightGivesTheFileOfWholePictures) {
  av_log_set_level(AV_LOG_ERROR);  // the palette's statistics
  const fs::path folder = fs::temp_directory_path() / ("tvr-gif-strips-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  // Whole pictures (one strip of every row), each counted as it comes.
  const std::vector<uint8_t> whole = ReadAll(WriteGif(folder, kHeight, false));
  for (const int rows : {0, 1, 7, 16}) {
    SCOPED_TRACE(rows);
    EXPECT_EQ(ReadAll(WriteGif(folder, rows, true)), whole);
  }

  // What is mapped is no mere copy: the first picture holds more colours
  // than the palette, and comes back as palette colours near each of them.
  const test::TReadMedia media = test::ReadMedia((folder / ("strips-" + std::to_string(kHeight) + ".gif")).string());
  ASSERT_EQ(media.Pictures.size(), 3u);
  const std::vector<uint8_t>& read = media.Pictures[0].Bgr;
  ASSERT_EQ(read.size(), size_t{kWidth} * kHeight * 3);
  std::set<uint32_t> given, got;
  double error = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t bgr[3];
      Colour(x, y, bgr);
      const uint8_t* back = &read[(static_cast<size_t>(y) * kWidth + x) * 3];
      given.insert(bgr[0] | bgr[1] << 8 | bgr[2] << 16);
      got.insert(back[0] | back[1] << 8 | back[2] << 16);
      for (int c = 0; c < 3; ++c) error += std::abs(bgr[c] - back[c]);
    }
  }
  EXPECT_GT(given.size(), 1000u);
  EXPECT_LE(got.size(), 256u);
  EXPECT_LT(error / (kWidth * kHeight * 3), 12.0);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tvr
