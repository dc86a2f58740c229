#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <gtest/gtest.h>

#include <ostream>

#include <vector>

#include "image/BmpImage.h"
#include "core/DesktopUnZip.h"
#include "core/TvrWriter.h"
#include "view/AreaShrink.h"
#include "view/TestPictures.h"
#include "view/ScreenView.h"

namespace tvr {
namespace {

using test::BmpBytes;

// The picture of a key frame as the player gets it: written to a recording,
// read back, inflated, loaded as a BMP file.
QImage DecodedKeyFrame(const QImage& picture) {
  TTvrWriter writer;
  writer.AddKeyFrame(BmpBytes(picture), 40);
  const std::vector<test::TFrameRecord> records = test::SplitRecords(writer.Bytes());
  TDesktopUnZip unzip;
  unzip.DecodePayload(records.at(0).Header.Kind, records.at(0).Payload.data(),
                      static_cast<int64_t>(records.at(0).Payload.size()));
  return LoadBmpImage(unzip.Frame().Data(), static_cast<size_t>(unzip.Frame().Size()));
}

QImage Grab(QWidget& widget) { return widget.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Pixels of grab outside bounds that are not black.
int NonBlackOutside(const QImage& grab, const QRect& bounds) {
  int count = 0;
  for (int y = 0; y < grab.height(); ++y)
    for (int x = 0; x < grab.width(); ++x)
      if (!bounds.contains(x, y) && (grab.pixel(x, y) & 0xffffff) != 0) ++count;
  return count;
}

TEST(ScreenView, ShowsDecodedPixelsExactlyAtNaturalSize) {
  TfrScreen screen;
  screen.resize(792, 525);
  screen.show();
  const QImage picture = test::PatternImage(640, 480, 3);
  const QImage decoded = DecodedKeyFrame(picture);
  ASSERT_TRUE(test::SamePixels(decoded, picture));

  screen.Image().Publish(decoded);

  // Placed as soon as the picture of a new size arrives, with no refit call.
  const QRect expected(76, 23, 640, 480);
  EXPECT_EQ(screen.ImgMain().geometry(), expected);
  const QImage grab = Grab(screen);
  ASSERT_EQ(grab.size(), QSize(792, 525));
  EXPECT_TRUE(test::SamePixels(grab.copy(expected), decoded));
  EXPECT_EQ(NonBlackOutside(grab, expected), 0);
}

struct TShrinkCase {
  const char* Name;
  QSize View, Picture;
  QRect Expected;
};
void PrintTo(const TShrinkCase& c, std::ostream* os) { *os << c.Name; }

class ScreenViewShrink : public ::testing::TestWithParam<TShrinkCase> {};

TEST_P(ScreenViewShrink, FillsExactBoundsAndKeepsMarginsBlack) {
  const TShrinkCase& c = GetParam();
  TfrScreen screen;
  screen.resize(c.Picture + QSize(50, 50));  // room to spare at first
  screen.show();
  const QRgb colour = qRgb(200, 120, 40);
  screen.Image().Publish(DecodedKeyFrame(test::SolidImage(c.Picture.width(), c.Picture.height(), colour)));

  screen.resize(c.View);  // the refit on resize

  EXPECT_EQ(screen.ImgMain().geometry(), c.Expected);
  const QImage grab = Grab(screen);
  EXPECT_EQ(NonBlackOutside(grab, c.Expected), 0);
  // Centring gives the odd spare pixel to the top even when the picture is as
  // high as the view, so its last row can fall outside: compare what shows.
  const QRect shown = c.Expected & grab.rect();
  EXPECT_TRUE(test::SamePixels(grab.copy(shown), test::SolidImage(shown.width(), shown.height(), colour)));
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenViewShrink,
                         ::testing::Values(TShrinkCase{"wider_view", {792, 525}, {1024, 768}, {46, 1, 700, 525}},
                                           TShrinkCase{"taller_view", {400, 400}, {800, 600}, {0, 50, 400, 300}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ScreenView, ShrinksSmoothly) {
  // One-pixel stripes of black and white halved: a smooth shrink blends them
  // into grey, dropping pixels would leave pure black or white.
  QImage stripes(200, 100, QImage::Format_RGB32);
  for (int x = 0; x < stripes.width(); ++x)
    for (int y = 0; y < stripes.height(); ++y) stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  TfrScreen screen;
  screen.resize(100, 50);
  screen.show();
  screen.Image().Publish(DecodedKeyFrame(stripes));

  ASSERT_EQ(screen.ImgMain().geometry(), QRect(0, 0, 100, 50));
  const QImage grab = Grab(screen);
  const int grey = qRed(grab.pixel(50, 25));
  EXPECT_GT(grey, 64);
  EXPECT_LT(grey, 192);
}

TEST(ScreenView, ShrinksByAreaAndFollowsTheRowsThatChange) {
  TfrScreen screen;
  screen.resize(806, 454);
  screen.show();
  QImage picture = test::PatternImage(1920, 1080, 4);
  screen.Image().Publish(picture);
  ASSERT_EQ(screen.ImgMain().geometry(), QRect(0, 1, 806, 453));
  EXPECT_EQ(Grab(screen.ImgMain()), AreaShrink(picture, QSize(806, 453)));

  // A line typed: its rows rewritten and published as a change of them only.
  const QRect line(100, 500, 900, 16);
  for (int y = line.top(); y <= line.bottom(); ++y)
    for (int x = line.left(); x <= line.right(); ++x) picture.setPixel(x, y, qRgb(x % 7 * 30, 255, y % 3 * 80));
  QImage next = picture.copy();
  screen.Image().PublishChange(next, line);
  EXPECT_EQ(Grab(screen.ImgMain()), AreaShrink(next, QSize(806, 453)));
}

TEST(ScreenView, ActualSizeOpensOnTheLastChangeThatShowsSomething) {
  TfrScreen screen;
  screen.resize(800, 600);
  screen.show();
  QImage picture = test::PatternImage(1600, 1200, 5);
  screen.Image().Publish(picture);
  const QRgb ground = qRgb(250, 250, 250), ink = qRgb(10, 20, 30);
  struct {
    const char* name;
    QRect changed;
    QRect inked;      // what the change drew that is not the ground
    QPoint expected;  // where the picture's top left lands
  } cases[] = {
      // The middle of the change (999, 707) in the middle of the view.
      {"inside", QRect(900, 700, 200, 16), QRect(900, 700, 200, 16), QPoint(400 - 999, 300 - 707)},
      // Near a corner: as far as the picture still covers the view.
      {"corner", QRect(1500, 1150, 80, 16), QRect(1500, 1150, 80, 16), QPoint(-800, -600)},
      {"top_left", QRect(0, 0, 40, 16), QRect(0, 0, 40, 16), QPoint(0, 0)},
      // A wide change with a word at its right: the word in the middle.
      {"word_in_a_wide_change", QRect(0, 700, 1600, 16), QRect(1100, 702, 60, 12), QPoint(400 - 1129, 300 - 707)},
  };
  for (const auto& c : cases) {
    picture.fill(ground);
    for (int y = c.inked.top(); y <= c.inked.bottom(); ++y)
      for (int x = c.inked.left(); x <= c.inked.right(); ++x) picture.setPixel(x, y, ink);
    screen.Image().PublishChange(picture.copy(), c.changed);
    screen.SetActualSize(true);
    EXPECT_EQ(screen.ImgMain().geometry(), QRect(c.expected, QSize(1600, 1200))) << c.name;
    screen.SetActualSize(false);
  }
  // A change that leaves only ground (a cursor going out, a line wiped)
  // is passed over for the last one that shows something.
  screen.Image().PublishChange(picture.copy(), QRect(100, 100, 300, 16));
  screen.SetActualSize(true);
  EXPECT_EQ(screen.ImgMain().pos(), QPoint(400 - 1129, 300 - 707));
  screen.SetActualSize(false);
  // A whole new picture leaves the last change where it was.
  screen.Image().Publish(picture.copy());
  screen.SetActualSize(true);
  EXPECT_EQ(screen.ImgMain().pos(), QPoint(400 - 1129, 300 - 707));
  screen.SetActualSize(false);
  // Nothing that changed shows anything any more: the middle.
  picture.fill(ground);
  screen.Image().PublishChange(picture.copy(), QRect(1100, 700, 60, 16));
  screen.SetActualSize(true);
  EXPECT_EQ(screen.ImgMain().pos(), QPoint(-400, -300));
}

// Enlarged about twice or more, whole factor or not, every pixel shown is
// one of the picture's: no colour blended from two (text would blur).
TEST(ScreenView, EnlargesInBlocksFromTwiceTheSize) {
  QImage picture(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) picture.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 128));
  for (const QSize view : {QSize(128, 96), QSize(123, 96), QSize(200, 150)}) {
    TfrScreen screen;
    screen.resize(view);
    screen.SetEnlarge(true);
    screen.show();
    screen.Image().Publish(picture);
    const QImage shown = Grab(screen.ImgMain());
    int blended = 0;
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        const QRgb p = shown.pixel(x, y) & 0xffffff;
        blended += p != 0xffffff && p != 0x000080;
      }
    EXPECT_EQ(blended, 0) << view.width() << " x " << view.height();
  }
}

TEST(ScreenView, MouseMovesOfPanelAndImageReachOneHandler) {
  TfrScreen screen;
  screen.resize(792, 525);
  screen.show();
  screen.Image().Publish(test::PatternImage(640, 480, 1));
  EXPECT_TRUE(screen.hasMouseTracking());
  EXPECT_TRUE(screen.ImgMain().hasMouseTracking());

  struct TMove {
    QWidget* Sender;
    Qt::KeyboardModifiers Modifiers;
    int X, Y;
  };
  std::vector<TMove> moves;
  QObject::connect(&screen, &TfrScreen::MouseMove, [&](QWidget* sender, Qt::KeyboardModifiers modifiers, int x, int y) {
    moves.push_back({sender, modifiers, x, y});
  });
  auto move = [](QWidget& target, QPoint at, Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(QEvent::MouseMove, at, target.mapToGlobal(at), Qt::NoButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(&target, &event);
  };
  move(screen, {10, 12}, Qt::NoModifier);
  move(screen.ImgMain(), {5, 7}, Qt::ShiftModifier);

  ASSERT_EQ(moves.size(), 2u);  // the image's move is not reported again by the panel
  EXPECT_EQ(moves[0].Sender, &screen);
  EXPECT_EQ(moves[0].Modifiers, Qt::NoModifier);
  EXPECT_EQ(QPoint(moves[0].X, moves[0].Y), QPoint(10, 12));
  EXPECT_EQ(moves[1].Sender, &screen.ImgMain());
  EXPECT_EQ(moves[1].Modifiers, Qt::ShiftModifier);
  EXPECT_EQ(QPoint(moves[1].X, moves[1].Y), QPoint(5, 7));
}

}  // namespace
}  // namespace tvr
