// Area averaging: each shrunk pixel is the mean of the source pixels it
// covers, weighted by how much of each it covers; a band of rows redone
// gives what shrinking the whole picture again gives.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstdint>
#include <string>

#include "view/AreaShrink.h"

namespace tvr {
namespace {

QImage Noise(QSize size, uint32_t seed) {
  QImage image(size, QImage::Format_RGB32);
  uint32_t x = seed * 2654435761u + 1;
  for (int y = 0; y < size.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int i = 0; i < size.width(); ++i) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      row[i] = 0xff000000u | (x & 0xffffff);
    }
  }
  return image;
}

// The exact weighted mean of one channel over the source area output pixel
// (ox, oy) covers, in real numbers.
double AreaMean(const QImage& source, QSize size, int ox, int oy, int shift) {
  const double sx = double(source.width()) / size.width(), sy = double(source.height()) / size.height();
  const double x0 = ox * sx, x1 = (ox + 1) * sx, y0 = oy * sy, y1 = (oy + 1) * sy;
  double sum = 0;
  for (int y = int(y0); y < int(std::ceil(y1)); ++y) {
    const double wy = std::min(y1, y + 1.0) - std::max(y0, double(y));
    for (int x = int(x0); x < int(std::ceil(x1)); ++x) {
      const double wx = std::min(x1, x + 1.0) - std::max(x0, double(x));
      sum += wx * wy * ((source.pixel(x, y) >> shift) & 0xff);
    }
  }
  return sum / (sx * sy);
}

struct TShrinkCase {
  const char* Name;
  QSize From, To;
};

class AreaShrinkCases : public ::testing::TestWithParam<TShrinkCase> {};

TEST_P(AreaShrinkCases, EveryPixelIsTheMeanOfItsArea) {
  const TShrinkCase& c = GetParam();
  const QImage source = Noise(c.From, 5);
  const QImage shrunk = AreaShrink(source, c.To);
  ASSERT_EQ(shrunk.size(), c.To);
  int worst = 0;
  for (int y = 0; y < c.To.height(); ++y)
    for (int x = 0; x < c.To.width(); ++x)
      for (int shift : {0, 8, 16}) {
        const int got = (shrunk.pixel(x, y) >> shift) & 0xff;
        worst = std::max(worst, int(std::ceil(std::abs(got - AreaMean(source, c.To, x, y, shift)) - 0.5)));
      }
  // Rounded to the nearest level, less than one level off for the fixed-point weights.
  EXPECT_LE(worst, 1);
}

TEST_P(AreaShrinkCases, ABandOfRowsRedoneIsTheWholeShrink) {
  const TShrinkCase& c = GetParam();
  QImage source = Noise(c.From, 9);
  QImage shrunk = AreaShrink(source, c.To);
  // A band in the middle rewritten, as a typed line rewrites its rows.
  const QImage band = Noise(QSize(c.From.width(), 7), 13);
  const int top = c.From.height() / 2 - 3;
  for (int y = 0; y < band.height(); ++y)
    std::copy_n(band.constScanLine(y), band.bytesPerLine(), source.scanLine(top + y));
  const QRect redone = ShrinkRows(source, shrunk, top, top + band.height() - 1);
  EXPECT_FALSE(redone.isEmpty());
  EXPECT_EQ(shrunk, AreaShrink(source, c.To));
}

INSTANTIATE_TEST_SUITE_P(Factors, AreaShrinkCases,
                         ::testing::Values(TShrinkCase{"half", {64, 48}, {32, 24}},
                                           TShrinkCase{"third", {90, 60}, {30, 20}},
                                           TShrinkCase{"point_42", {100, 50}, {42, 21}},
                                           TShrinkCase{"three_quarters", {80, 64}, {60, 48}},
                                           TShrinkCase{"across_only", {97, 40}, {31, 40}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AreaShrink, OnePixelStrokesKeepTheirWeight) {
  // A digit's one-pixel stroke, on a ground, shrunk to 0.42: area averaging
  // gives every output column the stroke's share; bilinear sampling passes
  // between strokes and loses some altogether.
  QImage stripes(200, 20, QImage::Format_RGB32);
  stripes.fill(qRgb(0, 0, 0));
  for (int x = 0; x < stripes.width(); x += 5)
    for (int y = 0; y < stripes.height(); ++y) stripes.setPixel(x, y, qRgb(255, 255, 255));
  const QImage shrunk = AreaShrink(stripes, QSize(84, 8));
  int total = 0;
  for (int x = 0; x < shrunk.width(); ++x) total += qRed(shrunk.pixel(x, 4));
  // 40 strokes of 255 over 200 columns, kept over 84: the ink is all there.
  EXPECT_NEAR(total, 40 * 255 * 84 / 200, 84);
}

}  // namespace
}  // namespace tvr
