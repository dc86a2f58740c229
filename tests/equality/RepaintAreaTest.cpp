// Redrawing only the area RepaintArea names gives the same screen as redrawing
// the whole picture, at natural size and shrunk by any factor.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <thread>

#include "view/RepaintArea.h"
#include "view/ScreenImage.h"

using namespace tvr;

namespace {

// Repeatable xorshift noise: the same seed gives the same image. Neighbouring pixels hardly ever
// match, so a stale or differently sampled pixel shows up in a comparison. The state must not
// start at 0, where xorshift would stay; the seeds used here do not lead to it.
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

// As the image control paints: the whole picture stretched over the control,
// smoothed when shrunk, clipped to what is being redrawn.
void Paint(QImage& screen, const QImage& picture, const QRect& clip) {
  QPainter painter(&screen);
  // The clip limits only which pixels are written; the scaling is still that of the whole picture.
  // A null clip means no limit at all.
  if (!clip.isNull()) painter.setClipRect(clip);
  if (screen.size() != picture.size()) painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(screen.rect(), picture);
}

// Control is the size painted to, while Changed is in pixels of the 640 x 400 picture, not of the
// control.
struct RepaintCase {
  QSize Control;
  QRect Changed;
};

class Repaint : public ::testing::TestWithParam<RepaintCase> {};

// Paints the old picture whole and then the new one inside the named area only, and compares that
// with the new picture painted whole. A pixel the area should have covered keeps its old noise and
// differs.
TEST_P(Repaint, OfTheChangedAreaEqualsAWholeRepaint) {
  const QSize picture(640, 400);
  const RepaintCase& c = GetParam();
  const QImage before = Noise(picture, 1);
  QImage after = before.copy();
  {
    const QImage patch = Noise(c.Changed.size(), 2);
    QPainter p(&after);
    p.drawImage(c.Changed.topLeft(), patch);
  }

  QImage partly(c.Control, QImage::Format_RGB32);
  Paint(partly, before, partly.rect());
  const QRect area = RepaintArea(c.Changed, picture, c.Control);
  // Has to hold before painting: Paint takes a null rectangle as no clip, so it would redraw
  // everything and the comparison would pass for the wrong reason.
  ASSERT_FALSE(area.isEmpty());
  Paint(partly, after, area);

  QImage whole(c.Control, QImage::Format_RGB32);
  Paint(whole, after, whole.rect());
  // Gathers the bounds of all differing pixels, and maxDiff the largest channel difference, so
  // that a failure tells slight sampling differences from areas left undrawn.
  QRect wrong;
  int maxDiff = 0;
  for (int y = 0; y < whole.height(); ++y) {
    for (int x = 0; x < whole.width(); ++x) {
      if (partly.pixel(x, y) != whole.pixel(x, y)) {
        wrong |= QRect(x, y, 1, 1);
        const QRgb a = partly.pixel(x, y), b = whole.pixel(x, y);
        maxDiff = std::max(
            {maxDiff, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      }
    }
  }
  EXPECT_TRUE(wrong.isNull()) << "control " << c.Control.width() << "x" << c.Control.height() << ": pixels "
                              << wrong.x() << "," << wrong.y() << " " << wrong.width() << "x" << wrong.height()
                              << " differ by up to " << maxDiff << "; redrawn " << area.x() << "," << area.y() << " "
                              << area.width() << "x" << area.height();
}

// Covers natural size, one pixel less each way, changes at the picture's corners (637 + 3 = 640),
// and factors that differ by direction: 500 x 100 shrinks the height by 4 but the width by only
// 1.28. A change one pixel wide at 311 falls at 155.5 when halved, between two control pixels.
INSTANTIATE_TEST_SUITE_P(
    Scales, Repaint,
    ::testing::Values(RepaintCase{{640, 400}, {100, 50, 7, 12}}, RepaintCase{{639, 399}, {100, 50, 7, 12}},
                      RepaintCase{{600, 375}, {0, 0, 3, 3}}, RepaintCase{{427, 267}, {637, 397, 3, 3}},
                      RepaintCase{{320, 200}, {311, 111, 1, 1}}, RepaintCase{{211, 132}, {50, 60, 9, 17}},
                      RepaintCase{{97, 61}, {300, 200, 2, 2}}, RepaintCase{{33, 20}, {5, 5, 1, 1}},
                      RepaintCase{{500, 100}, {0, 120, 640, 3}}, RepaintCase{{120, 390}, {10, 0, 2, 400}}));

TEST(RepaintArea, IsEmptyForNoChangeAndStaysInsideTheControl) {
  EXPECT_TRUE(RepaintArea(QRect(), {640, 400}, {320, 200}).isEmpty());
  EXPECT_TRUE(RepaintArea({1, 1, 2, 2}, {640, 400}, {0, 0}).isEmpty());
  EXPECT_EQ(RepaintArea({0, 0, 640, 400}, {640, 400}, {320, 200}), QRect(0, 0, 320, 200));
  EXPECT_EQ(RepaintArea({10, 20, 5, 6}, {640, 400}, {640, 400}), QRect(10, 20, 5, 6));
  // Shrunk: whole rows, a few more than the change maps to.
  const QRect rows = RepaintArea({100, 200, 4, 4}, {640, 400}, {320, 200});
  EXPECT_EQ(rows.left(), 0);
  EXPECT_EQ(rows.width(), 320);
  EXPECT_LE(rows.height(), 6);
}

TEST(ScreenImageChange, AddsUpTheChangesOfPicturesPublishedBeforeTheViewTookThem) {
  TScreenImage slot;
  const QImage first = Noise({64, 48}, 3);
  slot.Publish(first);
  // Lets the view take the first picture now; otherwise its full rectangle would be part of the
  // union checked below.
  QCoreApplication::processEvents();
  EXPECT_EQ(slot.LastChanged(), first.rect());

  std::thread worker([&] {
    slot.PublishChange(first, QRect(1, 2, 3, 4));
    slot.PublishChange(first, QRect(40, 30, 2, 2));
    slot.PublishChange(first, QRect());
  });
  // This thread runs no events while it waits here, so all three changes are in before the view
  // takes any. The empty one adds nothing, and the others unite to 41 x 30 at 1,2.
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(slot.LastChanged(), QRect(1, 2, 3, 4) | QRect(40, 30, 2, 2));
}

}  // namespace
