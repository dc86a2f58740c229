// tvrtool thumbnail as a process, on recordings made by our writer: which
// picture stands for the recording, its size, and the output rules a file
// manager relies on.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <vector>
#include <zlib.h>

#include "core/LittleEndian.h"
#include "core/TvrFormat.h"
#include "core/TvrWriter.h"
#include "tools/RepresentativePicture.h"

using namespace tvr;
using tvr::tool::TPictureWork;

namespace {

struct TRun {
  int ExitCode = -1;
  QByteArray Err;
};

TRun Tool(const QStringList& args) {
  QProcess process;
  process.start(TVR_TOOL, args);
  EXPECT_TRUE(process.waitForFinished(120000));
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardError()};
}

// A screen: white, with a block of colour over its left half, or nothing on
// it when colour is invalid. BMP as Qt writes it (24 bits a pixel).
std::vector<uint8_t> Screen(QColor colour, int width = 64, int height = 48) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  if (colour.isValid()) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width / 2; ++x) image.setPixelColor(x, y, colour);
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, "BMP"));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

const QColor kBlank;  // nothing on the screen
const QColor kRed(200, 0, 0), kBlue(0, 0, 200), kGreen(0, 160, 0);

class Thumbnail : public ::testing::Test {
 protected:
  // Key frames of the given screens, each waiting its delay.
  QString Record(const std::vector<std::pair<QColor, int>>& screens, const QString& name = "rec.tvr") {
    TTvrWriter w;
    for (const auto& [colour, delay] : screens) w.AddKeyFrame(Screen(colour), delay);
    QFile file(Path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(w.Bytes().data()), qint64(w.Bytes().size()));
    return file.fileName();
  }
  QString Path(const QString& name) const { return FDir.filePath(name); }
  // The colour at the middle of the thumbnail's left half.
  QColor Shown(const QString& png) const {
    const QImage image(png);
    EXPECT_FALSE(image.isNull()) << png.toStdString();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 4, image.height() / 2);
  }

  QTemporaryDir FDir;
};

TEST_F(Thumbnail, IsThePictureAtAThirdOfTheLength) {
  // 3 s long: the third is at 1 s, where the blue screen starts.
  const QString rec = Record({{kBlank, 100}, {kRed, 900}, {kBlue, 1000}, {kGreen, 1000}});
  ASSERT_EQ(Tool({"thumbnail", rec, Path("t.png")}).ExitCode, 0);
  EXPECT_EQ(Shown(Path("t.png")), kBlue);
}

TEST_F(Thumbnail, ABlankPictureAtTheThirdGivesWayToTheFirstWithContent) {
  const QString rec = Record({{kBlank, 100}, {kRed, 100}, {kBlank, 2800}});
  ASSERT_EQ(Tool({"thumbnail", rec, Path("t.png")}).ExitCode, 0);
  EXPECT_EQ(Shown(Path("t.png")), kRed);
}

TEST_F(Thumbnail, TheFirstContentMayComeAfterTheThird) {
  const QString rec = Record({{kBlank, 2000}, {kGreen, 500}, {kBlue, 500}});
  ASSERT_EQ(Tool({"thumbnail", rec, Path("t.png")}).ExitCode, 0);
  EXPECT_EQ(Shown(Path("t.png")), kGreen);
}

TEST_F(Thumbnail, ARecordingThatStaysBlankStillGetsItsPicture) {
  const QString rec = Record({{kBlank, 1000}, {kBlank, 1000}});
  ASSERT_EQ(Tool({"thumbnail", rec, Path("t.png")}).ExitCode, 0);
  EXPECT_EQ(Shown(Path("t.png")), QColor(Qt::white));
}

TEST_F(Thumbnail, AFrameThatFailsLeavesTheLastGoodPicture) {
  // Red, turned blue by a delta; then a delta whose zlib data is broken, and
  // the third (at 1 s) falls after it: the picture is the blue one.
  TTvrWriter w;
  w.AddKeyFrame(Screen(kRed), 100);
  w.AddDeltaFrame(Screen(kRed), Screen(kBlue), 100);
  w.AddRaw(rkDeltaFrame, 2800, {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff});
  w.SaveToFile(Path("damaged.tvr").toStdString());
  ASSERT_EQ(Tool({"thumbnail", Path("damaged.tvr"), Path("t.png")}).ExitCode, 0);
  EXPECT_EQ(Shown(Path("t.png")), kBlue);
}

// A zlib stream that stores data as it is: written by the hundred thousand
// in no time.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out{0x78, 0x01, 0x01};
  AppendLE16(out, uint16_t(data.size()));
  AppendLE16(out, uint16_t(~data.size()));
  out.insert(out.end(), data.begin(), data.end());
  const uint32_t adler = uint32_t(adler32(adler32(0, nullptr, 0), data.data(), uInt(data.size())));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(adler >> shift));
  return out;
}

TEST_F(Thumbnail, AfterVeryManyFramesIsThePictureTheWorkBudgetReaches) {
  // A key frame, then more tiny delta frames than the budget pays for before
  // the third: delta i paints one pixel of the right half, in a colour that
  // says how many times the half has been painted over.
  constexpr int kWidth = 64, kHeight = 48, kHalf = kWidth / 2;
  QImage picture(kWidth, kHeight, QImage::Format_RGB32);
  picture.fill(Qt::white);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kHalf; ++x) picture.setPixelColor(x, y, kRed);
  }
  std::vector<uint8_t> key = Screen(kRed, kWidth, kHeight);
  const int64_t perDelta = TPictureWork::Frame(20, 3);
  const int64_t deltas = 3 * (TPictureWork::kBudget / perDelta + 1) + 3000;
  auto paint = [&](int64_t i, uint8_t* bgr, int& x, int& y) {
    const int64_t cycle = (i - 1) / (kHalf * kHeight) + 1, at = (i - 1) % (kHalf * kHeight);
    x = kHalf + int(at % kHalf);
    y = int(at / kHalf);
    bgr[0] = uint8_t(cycle >> 8);
    bgr[1] = uint8_t(cycle);
    bgr[2] = 0;
  };
  {
    TTvrWriter first;
    first.AddKeyFrame(key, 1);
    std::ofstream out(Path("many.tvr").toStdString(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(first.Bytes().data()), std::streamsize(first.Bytes().size()));
    for (int64_t i = 1; i <= deltas; ++i) {
      uint8_t bgr[3];
      int x, y;
      paint(i, bgr, x, y);
      const int64_t offset = 54 + int64_t(kHeight - 1 - y) * kWidth * 3 + x * 3;  // rows stored bottom-up
      std::vector<uint8_t> script{0, uint8_t(offset), uint8_t(offset >> 8), 1, 3, 0, bgr[0], bgr[1], bgr[2]};
      const std::vector<uint8_t> payload = StoredZlib(script);
      ASSERT_EQ(payload.size(), 20u);
      uint8_t head[kRecordHeaderSize];
      SerializeRecordHeader({rkDeltaFrame, 1, int32_t(payload.size())}, head);
      out.write(reinterpret_cast<const char*>(head), sizeof head);
      out.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
    }
  }
  // The frames the budget pays for: the key frame, then deltas while any is left.
  const int64_t beforeThird = (deltas + 1) / 3;
  int64_t work = TPictureWork::Frame(int64_t(ZlibCompress(key).size()), int64_t(key.size())), applied = 0;
  while (work < TPictureWork::kBudget && applied < beforeThird) {
    work += perDelta;
    ++applied;
  }
  ASSERT_LT(applied, beforeThird);
  for (int64_t i = 1; i <= applied; ++i) {
    uint8_t bgr[3];
    int x, y;
    paint(i, bgr, x, y);
    picture.setPixel(x, y, qRgb(bgr[2], bgr[1], bgr[0]));
  }

  // At its own size, the thumbnail is the picture reached, pixel for pixel.
  ASSERT_EQ(Tool({"thumbnail", Path("many.tvr"), Path("t.png"), "--size", "64"}).ExitCode, 0);
  const QImage thumbnail = QImage(Path("t.png")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(thumbnail.size(), picture.size());
  EXPECT_EQ(thumbnail, picture) << applied << " of " << beforeThird << " delta frames before the third";
}

TEST_F(Thumbnail, FitsTheAskedSizeWithItsShapeKept) {
  const QString rec = Record({{kRed, 1000}});  // 64 x 48
  const struct {
    QStringList Args;
    QSize Expected;
  } cases[] = {
      {{}, {256, 192}},
      {{"--size", "128"}, {128, 96}},
      {{"--size=32"}, {32, 24}},
      {{"--size", "1024"}, {1024, 768}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString out = Path(QString("t%1.png").arg(n++));
    ASSERT_EQ(Tool(QStringList{"thumbnail", rec, out} + c.Args).ExitCode, 0) << c.Args.join(' ').toStdString();
    EXPECT_EQ(QImage(out).size(), c.Expected) << c.Args.join(' ').toStdString();
  }
}

TEST_F(Thumbnail, AnExistingOutputIsReplacedOnlyWithForce) {
  const QString rec = Record({{kRed, 1000}});
  // A file manager may make the output file, empty, before asking.
  QFile(Path("t.png")).open(QIODevice::WriteOnly);
  const TRun refused = Tool({"thumbnail", rec, Path("t.png")});
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_TRUE(refused.Err.contains("--force")) << refused.Err.constData();
  EXPECT_EQ(QFile(Path("t.png")).size(), 0);
  for (const char* flag : {"-y", "--force"}) {
    QFile(Path("t.png")).resize(0);
    ASSERT_EQ(Tool({"thumbnail", rec, Path("t.png"), flag}).ExitCode, 0) << flag;
    EXPECT_EQ(Shown(Path("t.png")), kRed) << flag;
  }
}

TEST_F(Thumbnail, WritesNothingWhenItCannot) {
  const QString rec = Record({{kRed, 1000}});
  QFile text(Path("notes.txt"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a recording\n");
  text.close();
  const struct {
    QStringList Args;
  } cases[] = {
      {{"thumbnail", Path("notes.txt"), Path("t.png")}},  {{"thumbnail", Path("missing.tvr"), Path("t.png")}},
      {{"thumbnail", rec, Path("t.png"), "--size", "0"}}, {{"thumbnail", rec, Path("t.png"), "--size", "big"}},
      {{"thumbnail", rec, Path("t.png"), "--size"}},      {{"thumbnail", rec}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tool(c.Args).ExitCode, 2) << c.Args.join(' ').toStdString();
    EXPECT_FALSE(QFile::exists(Path("t.png"))) << c.Args.join(' ').toStdString();
  }
  // Never over the recording itself, forced or not.
  const qint64 size = QFileInfo(rec).size();
  EXPECT_EQ(Tool({"thumbnail", rec, rec, "-y"}).ExitCode, 2);
  EXPECT_EQ(QFileInfo(rec).size(), size);
  EXPECT_EQ(Tool({"info", rec}).ExitCode, 0);
}

}  // namespace
