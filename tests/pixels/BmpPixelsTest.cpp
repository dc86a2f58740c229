// The pixels the thumbnailer reads without Qt are the display loader's
// (LoadBmpImage), pixel for pixel: every layout, whole, cut short and with
// its header bytes broken; where the loader refuses, the same words.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "image/BmpEncode.h"
#include "image/BmpImage.h"
#include "image/TestImages.h"
#include "pixels/BmpPixels.h"

using namespace tvr;
using namespace tvr::test;

namespace {

// What each way makes of the bytes: the pixels as 0xAARRGGBB, or the error.
struct TSeen {
  std::string Error;
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;  // by Row
  std::vector<uint32_t> Picked;  // by Pixel, the same ones
  bool operator==(const TSeen&) const = default;
};

TSeen ByLoader(const std::vector<uint8_t>& bytes, size_t size, bool cutShort) {
  TSeen seen;
  try {
    const QImage image = LoadBmpImage(bytes.data(), size, cutShort);
    seen.Width = image.width();
    seen.Height = image.height();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) seen.Pixels.push_back(image.pixel(x, y));
    }
    seen.Picked = seen.Pixels;
  } catch (const EBmpError& e) {
    seen.Error = e.what();
  }
  return seen;
}

TSeen ByPixels(const std::vector<uint8_t>& bytes, size_t size, bool cutShort) {
  TSeen seen;
  try {
    const TBmpPixels picture(bytes.data(), size, cutShort);
    seen.Width = picture.Width();
    seen.Height = picture.Height();
    std::vector<uint32_t> row(size_t(picture.Width()));
    for (int y = 0; y < picture.Height(); ++y) {
      picture.Row(y, row.data());
      seen.Pixels.insert(seen.Pixels.end(), row.begin(), row.end());
      for (int x = 0; x < picture.Width(); ++x) seen.Picked.push_back(picture.Pixel(x, y));
    }
  } catch (const EPixelsError& e) {
    seen.Error = e.what();
  }
  return seen;
}

class BmpPixels : public ::testing::TestWithParam<TBmpLayout> {};

TEST_P(BmpPixels, AreTheDisplayLoadersForWholeCutAndBrokenImages) {
  const TBmpLayout& layout = GetParam();
  const int colours = layout.BitCount == 1 ? 2 : layout.BitCount == 4 ? 13 : 200;
  QImage source = layout.BitCount <= 8 ? IndexedPicture(21, 7, colours) : RgbPicture(21, 7);
  if (layout.Masks[3] != 0) {  // an alpha mask: pixels from clear to opaque
    source = source.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
      for (int x = 0; x < source.width(); ++x) {
        const QRgb c = source.pixel(x, y);
        source.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), (x * 37 + y * 11) % 256));
      }
    }
  }
  const std::vector<uint8_t> whole = EncodeBmp(source, layout);
  int shown = 0, cases = 0;
  auto compare = [&](const std::vector<uint8_t>& bytes, size_t size, const std::string& what) {
    for (const bool cutShort : {false, true}) {
      // A cut image is padded to what its headers claim: gigabytes for a
      // broken pixel offset, to no purpose here.
      const TBmpCheck check = CheckBmpHeaders(bytes.data(), size, TPixelData::MayEndEarly);
      if (cutShort && check.Ok() && check.Info.PixelOffset + check.Info.PixelBytes > (int64_t(1) << 24)) continue;
      const TSeen expected = ByLoader(bytes, size, cutShort);
      EXPECT_EQ(ByPixels(bytes, size, cutShort), expected)
          << what << ", " << size << " bytes" << (cutShort ? ", cut known" : "") << ": " << expected.Error;
      shown += expected.Error.empty();
      ++cases;
    }
  };
  compare(whole, whole.size(), "whole");
  for (size_t size = 1; size < whole.size(); size += size < 80 ? 1 : 13) compare(whole, size, "cut");
  for (size_t at = 0; at < std::min<size_t>(whole.size(), 70); ++at) {
    for (const uint8_t value : {0x00, 0x01, 0x07, 0x80, 0xff}) {
      std::vector<uint8_t> broken = whole;
      broken[at] = value;
      compare(broken, broken.size(), "byte " + std::to_string(at) + " set to " + std::to_string(value));
    }
  }
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, cases) << "some are refused";
}

INSTANTIATE_TEST_SUITE_P(Layouts, BmpPixels, ::testing::ValuesIn(AllBmpLayouts()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
