// Scaling by area averaging and the PNG file, read back with Qt: sizes as the
// thumbnail's Qt path gave them, plain colours kept exactly, averages
// weighed by coverage (and by alpha), and a screen's thumbnail within a
// level or so of what Qt's smooth scaling made of it (0.15 to 0.32 levels
// on average, 1 at most, when this was written).
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "image/TestImages.h"
#include "pixels/AreaScale.h"
#include "pixels/BmpPixels.h"
#include "pixels/PngWrite.h"

using namespace tvr;

namespace {

TRowSource RowsOf(const QImage& image) {
  return [image](int y, uint32_t* out) {
    for (int x = 0; x < image.width(); ++x) out[x] = image.pixel(x, y);
  };
}

TPixels Scale(const QImage& image, TSize size) {
  return ScaleByArea({image.width(), image.height()}, image.hasAlphaChannel(), RowsOf(image), size);
}

QImage ReadPng(const std::vector<uint8_t>& png) {
  QImage image;
  EXPECT_TRUE(image.loadFromData(png.data(), int(png.size()), "PNG"));
  return image;
}

// A terminal's screen: dark ground, light glyph-like marks in lines, a
// coloured bar: what a recording's thumbnail mostly shows.
QImage Screen(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(30, 30, 30));
  uint32_t seed = 7;
  for (int line = 0; line * 18 + 48 <= height; ++line) {
    for (int cell = 0; cell * 9 < width * 2 / 3; ++cell) {
      seed = seed * 1103515245 + 12345;
      if ((seed >> 16) % 5 == 0) continue;
      for (int y = 4; y < 15; ++y) {
        for (int x = 1; x < 8; ++x) {
          if (((seed >> (x + y)) & 3) != 0) image.setPixel(cell * 9 + x, 30 + line * 18 + y, qRgb(212, 212, 212));
        }
      }
    }
  }
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(40, 90, 200));
  }
  return image;
}

TEST(AreaScale, FitsTheSquareAsQtsKeepAspectRatioDoes) {
  for (const int box : {1, 7, 32, 256, 1024}) {
    for (const auto& [w, h] : {std::pair{1920, 1080}, {1080, 1920}, {64, 48}, {5, 5}, {3, 1000}, {1000, 3}}) {
      const QSize qt = QSize(w, h).scaled(box, box, Qt::KeepAspectRatio);
      const TSize ours = FitInSquare({w, h}, box);
      // Qt gives a side of 0 for a sliver; ours keeps one pixel.
      EXPECT_EQ(ours.Width, std::max(1, qt.width())) << w << 'x' << h << " in " << box;
      EXPECT_EQ(ours.Height, std::max(1, qt.height())) << w << 'x' << h << " in " << box;
    }
  }
}

TEST(AreaScale, KeepsAPlainColourExactlyAtAnySize) {
  QImage plain(37, 23, QImage::Format_RGB32);
  plain.fill(qRgb(201, 13, 77));
  for (const TSize size : {TSize{1, 1}, TSize{10, 6}, TSize{37, 23}, TSize{36, 22}, TSize{100, 61}, TSize{1024, 5}}) {
    const TPixels scaled = Scale(plain, size);
    ASSERT_EQ(scaled.Argb.size(), size_t(size.Width) * size_t(size.Height));
    for (const uint32_t p : scaled.Argb) ASSERT_EQ(p, 0xffc90d4du) << size.Width << 'x' << size.Height;
  }
}

TEST(AreaScale, WeighsEachSourcePixelByTheShareItCovers) {
  // Three columns into two: the middle one is split between them.
  QImage three(3, 1, QImage::Format_RGB32);
  three.setPixel(0, 0, qRgb(0, 0, 0));
  three.setPixel(1, 0, qRgb(150, 150, 150));
  three.setPixel(2, 0, qRgb(255, 255, 255));
  const TPixels two = Scale(three, {2, 1});
  EXPECT_EQ(two.Argb[0], qRgb(50, 50, 50));     // 2/3 black, 1/3 grey
  EXPECT_EQ(two.Argb[1], qRgb(220, 220, 220));  // 1/3 grey, 2/3 white
  // Alpha: a clear pixel lends no colour.
  QImage pair(2, 1, QImage::Format_ARGB32);
  pair.setPixel(0, 0, qRgba(255, 0, 0, 0));
  pair.setPixel(1, 0, qRgba(0, 0, 255, 255));
  const TPixels one = Scale(pair, {1, 1});
  EXPECT_EQ(one.Argb[0], qRgba(0, 0, 255, 128));
}

TEST(AreaScale, AScreensThumbnailIsWithinALevelOrTwoOfQtsSmoothScaling) {
  const QImage screen = Screen(1920, 1080);
  for (const int box : {256, 128, 1024}) {
    const TSize size = FitInSquare({1920, 1080}, box);
    const QImage qt = screen.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QImage ours = ReadPng(EncodePng(Scale(screen, size)));
    ASSERT_EQ(ours.size(), qt.size());
    double sum = 0;
    int largest = 0;
    for (int y = 0; y < qt.height(); ++y) {
      for (int x = 0; x < qt.width(); ++x) {
        const QRgb a = qt.pixel(x, y), b = ours.pixel(x, y);
        for (const int d : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) {
          sum += std::abs(d);
          largest = std::max(largest, std::abs(d));
        }
      }
    }
    const double mean = sum / (3.0 * qt.width() * qt.height());
    RecordProperty("box" + std::to_string(box), std::to_string(mean) + " mean, " + std::to_string(largest) + " most");
    EXPECT_LT(mean, 1.0) << box;
    EXPECT_LE(largest, 4) << box;
  }
}

TEST(PngWrite, IsReadBackAsWrittenWithAndWithoutAlpha) {
  for (const bool alpha : {false, true}) {
    TPixels picture{.Width = 13, .Height = 5, .Alpha = alpha, .Argb = {}};
    for (int i = 0; i < 13 * 5; ++i) {
      picture.Argb.push_back((alpha ? uint32_t(i * 3) << 24 : 0xff000000u) | uint32_t(i * 40503u) % 0x1000000u);
    }
    const QImage back = ReadPng(EncodePng(picture));
    ASSERT_EQ(back.size(), QSize(13, 5));
    EXPECT_EQ(back.hasAlphaChannel(), alpha);
    // A clear pixel's colour is of no account.
    for (int i = alpha ? 1 : 0; i < 13 * 5; ++i) EXPECT_EQ(back.pixel(i % 13, i / 13), picture.Argb[size_t(i)]) << i;
  }
  EXPECT_THROW(EncodePng(TPixels{}), EPixelsError);
}

}  // namespace
