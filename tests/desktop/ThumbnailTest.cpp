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
#include <vector>

#include "core/TvrWriter.h"

using namespace tvr;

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
