// tvrtool still and sheet: pictures at moments, as the player shows them.

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "core/TvrWriter.h"
#include "image/BmpEncode.h"
#include "image/BmpImage.h"
#include "image/TestImages.h"
#include "tools/ToolRun.h"

using namespace tvr;
using namespace tvr::test;

namespace {

const TBmpLayout kRgb24{.Name = "Rgb24", .BitCount = 24};

std::vector<uint8_t> Picture(int stripe) {
  QImage image = RgbPicture(40, 24);
  for (int x = 0; x < 40; ++x) image.setPixel(x, stripe, qRgb(255, 255, 255));
  return EncodeBmp(image, kRgb24);
}

// Voice first (frames start at 500 ms), then a key frame, two deltas, a
// delta that fails and one passed over, and a key frame again; 100 ms apart.
class StillSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    TTvrWriter w;
    w.AddVoice(std::vector<uint8_t>(65, 0), 500);
    w.AddKeyFrame(Picture(1), 100);
    w.AddDeltaFrame(Picture(1), Picture(2), 100);
    w.AddDeltaFrame(Picture(2), Picture(3), 100);
    w.AddRaw(rkDeltaFrame, 100, {0x78, 0x9c, 0xff, 0xff, 0xff, 0x00, 0x12});
    w.AddDeltaFrame(Picture(3), Picture(4), 100);
    w.AddKeyFrame(Picture(5), 100);
    File = Path("rec.tvr");
    WriteBytes(File, w.Bytes());
  }
  QString Path(const QString& name) const { return Dir.filePath(name); }
  QTemporaryDir Dir;
  QString File;
};

struct TStillCase {
  const char* At;
  int Stripe;  // of the picture on screen
};

TEST_F(StillSheet, StillGivesThePictureOnScreenAtTheMoment) {
  const TStillCase cases[] = {
      {"0.5", 1},     {"0.599", 1},    {"00:00.600", 2}, {"0.75", 3}, {"0.8", 3},  // the failed delta keeps the picture
      {"0:00.95", 3},                                                              // the delta after it is passed over
      {"1.0", 5},     {"01:00:00", 5},                                             // past the end: the last picture
  };
  for (const TStillCase& c : cases) {
    SCOPED_TRACE(c.At);
    const TRun bmp = RunTool({"still", "-y", File, "--at", c.At, Path("still.bmp")});
    ASSERT_EQ(bmp.ExitCode, 0) << bmp.Err;
    EXPECT_EQ(ReadBytes(Path("still.bmp")), Picture(c.Stripe));
    const TRun png = RunTool({"still", "-y", File, "--at", c.At, Path("still.png")});
    ASSERT_EQ(png.ExitCode, 0) << png.Err;
    const auto bytes = Picture(c.Stripe);
    EXPECT_EQ(ChannelDistance(QImage(Path("still.png")), LoadBmpImage(bytes.data(), bytes.size())), 0);
  }
  // What `frames` writes for the frame on screen: the same bytes.
  ASSERT_EQ(RunTool({"frames", File, Path("frames")}).ExitCode, 1);
  ASSERT_EQ(RunTool({"still", "--force", File, "--at", "0.65", Path("still.bmp")}).ExitCode, 0);
  EXPECT_EQ(ReadBytes(Path("still.bmp")), ReadBytes(Path("frames/frame-000002.bmp")));
}

TEST_F(StillSheet, StillRefusesWhatItCannotDoOnOneLine) {
  const struct {
    QStringList Args;
    std::string Err;
  } cases[] = {
      {{"still", File, "--at", "0.4", Path("x.bmp")},
       "tvrtool: \"" + File.toStdString() + "\": no frame has started at 00:00.400 (the first starts at 00:00.500)"},
      {{"still", File, "--at", "1:5", Path("x.bmp")},
       "tvrtool: \"1:5\" is not a time (seconds such as 12.5, or [hh:]mm:ss[.mmm])"},
      {{"still", File, "--at", "1", Path("x.jpg")},
       "tvrtool: \"" + Path("x.jpg").toStdString() + "\" must end in .bmp or .png"},
      {{"still", File, Path("x.bmp")}, "usage: tvrtool still FILE --at TIME OUT [--force]"},
  };
  for (const auto& c : cases) {
    const TRun run = RunTool(c.Args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_EQ(Lines(run.Err), std::vector<std::string>{c.Err});
    EXPECT_FALSE(QFile::exists(Path("x.bmp")));
  }
}

TEST_F(StillSheet, SheetLaysOutTheMomentsWithTheirPictures) {
  // The frames span 500 to 1100 ms: five slices of 120 ms, their middles at
  // 560, 680, 800, 920 and 1040 ms.
  const TRun run = RunTool({"sheet", File, Path("sheet.png"), "--count", "5", "--width", "80"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const QImage sheet(Path("sheet.png"));
  ASSERT_FALSE(sheet.isNull());
  EXPECT_EQ(sheet.width(), 8 + 4 * (80 + 8));  // four to a row
  const int expected[] = {1, 2, 3, 3, 5};
  const int cellHeight = 48;  // 40 x 24 scaled to 80 wide
  const int rowHeight = (sheet.height() - 8) / 2;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto bytes = Picture(expected[i]);
    const QImage want = LoadBmpImage(bytes.data(), bytes.size()).scaledToWidth(80, Qt::SmoothTransformation);
    ASSERT_EQ(want.height(), cellHeight);
    const QImage cell = sheet.copy(8 + (i % 4) * 88, 8 + (i / 4) * rowHeight, 80, cellHeight);
    EXPECT_EQ(ChannelDistance(cell, want), 0);
  }
}

// Made smaller, a tile is the picture's area average: each tile pixel is
// the mean of the 2 x 2 it covers (Qt's smooth scaling within a level), and
// the one-pixel stripe stays as a grey line instead of being dropped.
TEST_F(StillSheet, SheetTilesMadeSmallerAverageTheirPictures) {
  const TRun run = RunTool({"sheet", File, Path("sheet.png"), "--count", "5", "--width", "20"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const QImage sheet(Path("sheet.png"));
  ASSERT_FALSE(sheet.isNull());
  EXPECT_EQ(sheet.width(), 8 + 4 * (20 + 8));
  const int expected[] = {1, 2, 3, 3, 5};
  const int rowHeight = (sheet.height() - 8) / 2;
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const auto bytes = Picture(expected[i]);
    const QImage whole = LoadBmpImage(bytes.data(), bytes.size());
    const QImage want = whole.scaledToWidth(20, Qt::SmoothTransformation);
    ASSERT_EQ(want.height(), 12);
    const QImage cell = sheet.copy(8 + (i % 4) * 28, 8 + (i / 4) * rowHeight, 20, 12);
    EXPECT_LE(ChannelDistance(cell, want), 1);
    const int stripe = expected[i];
    for (int x = 0; x < 20; ++x) {
      int sum = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) sum += qGreen(whole.pixel(2 * x + dx, stripe / 2 * 2 + dy));
      EXPECT_NEAR(qGreen(cell.pixel(x, stripe / 2)), sum / 4.0, 0.5);
    }
  }
}

}  // namespace
