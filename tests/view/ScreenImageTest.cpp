#include "view/ScreenImage.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <thread>

#include "player/ScreenPlayer.h"
#include "view/FrameFit.h"
#include "view/WorkerSupport.h"
#include "view/ScreenView.h"

namespace tvr {
namespace {

using test::PatternImage;
using test::SamePixels;

struct TChangeLog {
  std::vector<QSize> PreviousSizes;
  explicit TChangeLog(TScreenImage& image) {
    QObject::connect(&image, &TScreenImage::Changed, [this](QSize previous) { PreviousSizes.push_back(previous); });
  }
};

TEST(ScreenImage, PictureFromAnotherThreadIsTakenOnTheWindowThread) {
  TScreenImage image;
  TChangeLog log(image);
  const QImage first = PatternImage(16, 8, 1), newest = PatternImage(20, 10, 2);
  std::thread worker([&] {
    image.Publish(first);
    image.Publish(newest);
  });
  worker.join();
  EXPECT_TRUE(image.Current().isNull());  // nothing changes behind the window thread's back

  QCoreApplication::processEvents();

  // Taken once, newest only.
  EXPECT_TRUE(SamePixels(image.Current(), newest));
  EXPECT_EQ(image.Size(), QSize(20, 10));
  EXPECT_EQ(log.PreviousSizes, std::vector<QSize>{QSize(0, 0)});
}

TEST(ScreenImage, PictureFromTheWindowThreadIsCurrentAtOnceAndOutranksOlderOnes) {
  TScreenImage image;
  TChangeLog log(image);
  std::thread worker([&] { image.Publish(PatternImage(16, 8, 1)); });
  worker.join();
  const QImage later = PatternImage(20, 10, 2);

  image.Publish(later);
  EXPECT_TRUE(SamePixels(image.Current(), later));
  QCoreApplication::processEvents();

  EXPECT_TRUE(SamePixels(image.Current(), later));
  EXPECT_EQ(log.PreviousSizes, std::vector<QSize>{QSize(0, 0)});
}

TEST(ScreenImage, FirstKeyFrameFromTheWorkerAppearsPlacedInTheView) {
  // Not shown: a shown window starts Qt's own bus thread, whose hand-offs
  // the race checker cannot see into; grab renders a hidden widget all the
  // same.
  TfrScreen screen;
  screen.resize(400, 300);
  test::TRecordingBuilder recording({320, 200});
  const QImage picture = recording.Key(7);
  const test::TFrameRecord key = recording.Records().at(0);
  TScreenPlayer player(screen.Image());
  player.Start(TStartMode::Restart);

  player.AddFrame(key.Header, key.Payload);
  ASSERT_TRUE(test::WaitUntil([&] {
    QCoreApplication::processEvents();
    return !screen.Image().Current().isNull();
  }));

  // Placed without any refit call from outside.
  const QRect bounds = FrameResize(400, 300, 320, 200);
  EXPECT_EQ(screen.ImgMain().geometry(), bounds);
  const QImage grab = screen.grab().toImage();
  EXPECT_TRUE(SamePixels(grab.copy(bounds), picture));
}

}  // namespace
}  // namespace tvr
