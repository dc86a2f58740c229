// `tvrtool frames` gives back the exact BMP bytes of every frame of
// recordings made from real screenshots, in every layout screen recorders
// write; `check` and `info` agree with it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <memory>

#include "core/BmpCheck.h"
#include "image/BmpImage.h"
#include "core/TvrWriter.h"
#include "image/BmpEncode.h"
#include "image/TestImages.h"
#include "tools/ToolRun.h"

using namespace tvr;
using namespace tvr::test;

namespace {

// The part of the screen the shots take; an odd width pads every row.
const QString kArea = "641x401+0+0";

int ColourCount(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  }
  return int(colours.size());
}

struct Variant {
  const char* Name;
  int Bits;
  uint32_t Compression;
  QStringList Convert;  // convert's options and output prefix, for files ImageMagick writes
  // For the layouts it does not write: the file made from the screenshot,
  // given the 4-bit file convert made of it.
  std::function<std::vector<uint8_t>(const QImage& shot, const std::vector<uint8_t>& fourBit)> Encode = nullptr;
};

void PrintTo(const Variant& c, std::ostream* os) { *os << c.Name; }

const QStringList kPalette{"-type", "Palette", "-compress", "None"};

class ScreenshotFrames : public ::testing::TestWithParam<Variant> {
 public:
  // Two screenshots of xterms on the test display, the second with one more
  // window on it, taken once for all variants.
  static void SetUpTestSuite() {
    Dir = std::make_unique<QTemporaryDir>();
    if (qEnvironmentVariable("DISPLAY").isEmpty()) {
      Problem = "no DISPLAY: these tests need the X server of the test services";
      return;
    }
    const QString chart =
        "i=0; while [ $i -lt 256 ]; do printf '\\033[48;5;%dm  ' $i; i=$((i+1)); done; printf '\\033[0m\\n';"
        " ls -l --color=always /usr";
    if (!Shoot("a.png", {"-geometry", "72x20+0+0", "-bg", "#102030", "-fg", "#e0d060"}, chart)) return;
    Shoot("b.png", {"-geometry", "40x10+150+120", "-bg", "#603010", "-fg", "white"},
          "printf 'Tevrin Player\\n'; seq 1 40 | tr '\\n' ' '");
  }

  static void TearDownTestSuite() {
    for (auto& xterm : Xterms) {
      xterm->kill();
      xterm->waitForFinished(10000);
    }
    Xterms.clear();
    Dir.reset();
  }

 protected:
  static QString Path(const QString& name) { return Dir->filePath(name); }

  // Starts an xterm that runs script, waits until it has drawn, and shoots.
  static bool Shoot(const QString& name, const QStringList& look, const QString& script) {
    const QString ready = Path(name + ".ready");
    auto xterm = std::make_unique<QProcess>();
    xterm->start("xterm", look + QStringList{"-e", "sh", "-c", script + "; touch '" + ready + "'; exec sleep 600"});
    if (!xterm->waitForStarted(30000)) {
      Problem = "cannot start xterm";
      return false;
    }
    Xterms.push_back(std::move(xterm));
    const QImage before = Shots.isEmpty() ? QImage() : Shots.last();
    for (int attempt = 0; attempt < 300; ++attempt) {
      QThread::msleep(100);
      if (!QFile::exists(ready)) continue;
      const TRun run = RunProgram("import", {"-window", "root", "-crop", kArea, "+repage", Path(name)});
      const QImage shot(Path(name));
      // Drawn: many colours, and not the screen as it was before.
      if (run.ExitCode == 0 && ColourCount(shot) >= 20 && shot != before) {
        Shots.append(shot.convertToFormat(QImage::Format_RGB32));
        return true;
      }
    }
    Problem = "no screenshot with the xterm drawn in it (" + name.toStdString() + ")";
    return false;
  }

  // The screenshot as a BMP file of the variant's layout.
  static std::vector<uint8_t> Bmp(const Variant& v, int shot) {
    const QString png = Path(QString("shot%1.png").arg(shot));
    Shots[shot].save(png, "PNG");
    auto convert = [&](const QStringList& options) {
      const QString out = Path(QString("%1-%2.bmp").arg(v.Name).arg(shot));
      QStringList args = QStringList{png} + options;
      args.last() += out;  // the output prefix
      const TRun run = RunProgram("convert", args);
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      return ReadBytes(out);
    };
    if (!v.Encode) return convert(v.Convert);
    return v.Encode(Shots[shot], convert({"-colors", "16", "-type", "Palette", "-compress", "None", "BMP3:"}));
  }

  static inline std::unique_ptr<QTemporaryDir> Dir;
  static inline std::vector<std::unique_ptr<QProcess>> Xterms;
  static inline QList<QImage> Shots;
  static inline std::string Problem;
};

TEST_P(ScreenshotFrames, FramesGiveBackTheExactBytes) {
  ASSERT_EQ(Problem, "");
  ASSERT_EQ(Shots.size(), 2);
  const Variant& v = GetParam();
  const std::vector<uint8_t> a = Bmp(v, 0), b = Bmp(v, 1);
  for (const auto* bytes : {&a, &b}) {
    const TBmpCheck check = CheckBmp(bytes->data(), bytes->size());
    ASSERT_TRUE(check.Ok()) << check.Error;
    ASSERT_EQ(check.Info.BitCount, v.Bits);
    ASSERT_EQ(check.Info.Compression, v.Compression);
  }

  // Key and delta frames where the sizes allow (run-length files differ).
  TTvrWriter w;
  w.AddKeyFrame(a, 40);
  if (a.size() == b.size()) {
    w.AddDeltaFrame(a, b, 40);
    w.AddDeltaFrame(b, a, 40);
  } else {
    w.AddKeyFrame(b, 40);
    w.AddKeyFrame(a, 40);
  }
  w.AddDeltaFrame(a, a, 40);
  const std::vector<std::vector<uint8_t>> expected = {a, b, a, a};
  const QString rec = Path(QString("%1.tvr").arg(v.Name));
  w.SaveToFile(rec.toStdString());

  const QString bmpDir = Path(QString("%1-bmp").arg(v.Name)), pngDir = Path(QString("%1-png").arg(v.Name));
  TRun run = RunTool({"frames", rec, bmpDir});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Err, "");
  run = RunTool({"frames", rec, pngDir, "--png"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(QDir(bmpDir).entryList(QDir::Files).size(), 4);
  for (int i = 0; i < 4; ++i) {
    const QString name = QString("frame-%1").arg(i + 1, 6, 10, QChar('0'));
    EXPECT_TRUE(ReadBytes(bmpDir + "/" + name + ".bmp") == expected[i]) << name.toStdString();
    const QImage picture = LoadBmpImage(expected[i].data(), expected[i].size());
    EXPECT_EQ(ChannelDistance(QImage(pngDir + "/" + name + ".png"), picture), 0) << name.toStdString();
  }

  run = RunTool({"check", rec});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, "intact: 4 frames, 0 voice records\n");
  run = RunTool({"info", "--json", rec});
  const QJsonObject image = QJsonDocument::fromJson(QByteArray::fromStdString(run.Out)).object()["image"].toObject();
  EXPECT_EQ(image, (QJsonObject{{"width", 641}, {"height", 401}, {"bitDepth", v.Bits}}));
}

// The 4-bit screenshot as RLE4, and the screenshot top-down: layouts
// convert does not write.
std::vector<uint8_t> Rle4(const QImage&, const std::vector<uint8_t>& fourBit) {
  QImage indexed = LoadBmpImage(fourBit.data(), fourBit.size());
  indexed.setColorTable(indexed.colorTable().mid(0, 16));
  return EncodeBmp(indexed, {.Name = "Rle4", .BitCount = 4, .Compression = biRle4});
}
std::vector<uint8_t> TopDown24(const QImage& shot, const std::vector<uint8_t>&) {
  return EncodeBmp(shot, TopDown({.Name = "TopDown24", .BitCount = 24}));
}
std::vector<uint8_t> TopDown8(const QImage&, const std::vector<uint8_t>& fourBit) {
  return EncodeBmp(LoadBmpImage(fourBit.data(), fourBit.size()), TopDown({.Name = "TopDown8", .BitCount = 8}));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ScreenshotFrames,
    ::testing::Values(Variant{"Mono1", 1, biRgb, {"-monochrome", "BMP3:"}},
                      Variant{"Palette4", 4, biRgb, QStringList{"-colors", "16"} + kPalette + QStringList{"BMP3:"}},
                      Variant{"Palette8", 8, biRgb, QStringList{"-colors", "256"} + kPalette + QStringList{"BMP3:"}},
                      Variant{"Rle8", 8, biRle8, {"-colors", "256", "-type", "Palette", "-compress", "RLE", "BMP3:"}},
                      Variant{"Rle4", 4, biRle4, {}, Rle4},
                      Variant{"Rgb555", 16, biBitfields, {"-define", "bmp:subtype=RGB555", "BMP:"}},
                      Variant{"Rgb565", 16, biBitfields, {"-define", "bmp:subtype=RGB565", "BMP:"}},
                      Variant{"Rgb24", 24, biRgb, {"-type", "TrueColor", "BMP3:"}},
                      Variant{"Rgb32", 32, biRgb, {"-alpha", "on", "-define", "bmp3:alpha=true", "BMP3:"}},
                      Variant{"Argb32", 32, biBitfields, {"-alpha", "on", "BMP:"}},
                      Variant{"TopDown24", 24, biRgb, {}, TopDown24}, Variant{"TopDown8", 8, biRgb, {}, TopDown8}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
