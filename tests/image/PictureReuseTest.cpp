// The picture kept up to date across key frames and delta frames, in every
// layout: always exactly what loading the file gives, never written while
// someone still holds it, and updated in its own memory when nobody does.
#include <gtest/gtest.h>

#include <QImage>
#include <ostream>
#include <string>
#include <vector>

#include "core/DesktopUnZip.h"
#include "image/BmpEncode.h"
#include "image/BmpImage.h"
#include "image/BmpPicture.h"
#include "image/TestImages.h"

using namespace tvr;
using namespace tvr::test;

namespace {

class PictureReuse : public ::testing::TestWithParam<TBmpLayout> {};

void PrintTo(const TBmpLayout& layout, std::ostream* os) { *os << layout.Name; }

bool Same(const QImage& a, const QImage& b) {
  return a == b && a.dotsPerMeterX() == b.dotsPerMeterX() && a.dotsPerMeterY() == b.dotsPerMeterY();
}

// Two pictures of the layout with the same colours, differing in a band.
std::vector<QImage> Pictures(const TBmpLayout& layout) {
  const int bits = layout.BitCount;
  QImage first = bits <= 8 ? IndexedPicture(37, 9, bits == 1 ? 2 : bits == 4 ? 13 : 200) : RgbPicture(37, 9);
  QImage second = first.copy();
  for (int y = 3; y < 6; ++y) {
    for (int x = 0; x < second.width(); ++x) {
      if (bits <= 8) {
        second.setPixel(x, y, (x + y) % (bits == 1 ? 2 : 7));
      } else {
        second.setPixel(x, y, qRgb(x * 5, 255 - y * 20, 90));
      }
    }
  }
  return {first, second};
}

const TFrameChange kWhole{true, {}};

TEST_P(PictureReuse, KeyFramesAndDeltasGiveTheLoadedPictureWithoutTouchingOnesShown) {
  const TBmpLayout& layout = GetParam();
  const std::vector<QImage> sources = Pictures(layout);
  const std::vector<uint8_t> a = EncodeBmp(sources[0], layout);
  const std::vector<uint8_t> b = EncodeBmp(sources[1], layout);
  // Run-length files are loaded whole every time, and their lengths differ.
  const bool rowsOfTheirOwn = layout.Compression != biRle4 && layout.Compression != biRle8;
  if (rowsOfTheirOwn) ASSERT_EQ(a.size(), b.size());
  const QImage loadedA = LoadBmpImage(a.data(), a.size());
  const QImage loadedB = LoadBmpImage(b.data(), b.size());

  TBmpPicture picture;
  QImage shown = picture.Update(a.data(), a.size(), kWhole).Image;
  ASSERT_TRUE(Same(shown, loadedA));
  // A key frame with the same headers while the first picture is shown.
  QImage next = picture.Update(b.data(), b.size(), kWhole).Image;
  EXPECT_TRUE(Same(next, loadedB));
  EXPECT_TRUE(Same(shown, loadedA)) << "a picture still shown was written";

  // Nobody holds the pictures any more: the next ones are written where the
  // last one is.
  shown = QImage();
  const uchar* memory = next.constBits();
  next = QImage();
  QImage again = picture.Update(a.data(), a.size(), kWhole).Image;
  EXPECT_TRUE(Same(again, loadedA));
  if (rowsOfTheirOwn) EXPECT_EQ(again.constBits(), memory) << "a new picture for a key frame";

  // A delta that rewrites b's band over a: while a is shown, and then not.
  if (!rowsOfTheirOwn) return;
  std::vector<TByteSpan> spans;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    if (!spans.empty() && spans.back().End == int64_t(i)) {
      ++spans.back().End;
    } else {
      spans.push_back({int64_t(i), int64_t(i) + 1});
    }
  }
  QImage delta = picture.Update(b.data(), b.size(), TFrameChange{false, spans}).Image;
  EXPECT_TRUE(Same(delta, loadedB));
  EXPECT_TRUE(Same(again, loadedA)) << "a picture still shown was written";
  again = QImage();
  memory = delta.constBits();
  delta = QImage();
  const QImage back = picture.Update(a.data(), a.size(), TFrameChange{false, spans}).Image;
  EXPECT_TRUE(Same(back, loadedA));
  EXPECT_EQ(back.constBits(), memory) << "a new picture for a delta frame";
}

INSTANTIATE_TEST_SUITE_P(Layouts, PictureReuse, ::testing::ValuesIn(AllBmpLayouts()),
                         [](const auto& info) { return info.param.Name; });

}  // namespace
