// BMP files written by another program (ImageMagick's convert) in the
// layouts screen recorders use, loaded and compared with their source.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <ostream>
#include <string>
#include <vector>

#include "core/BmpCheck.h"
#include "image/BmpImage.h"
#include "image/TestImages.h"

using namespace tvr;
using namespace tvr::test;

namespace {

struct MagickCase {
  const char* Name;
  int Colours;  // of the source; 0: many
  QStringList Options;
  QString Format;  // convert's output prefix
  int Bits;
  uint32_t Compression;
  // 16-bit files are compared with convert's own reading of them, as it
  // may dither and rounds where Qt cuts; the others with the source.
  bool Sixteen;
};

void PrintTo(const MagickCase& c, std::ostream* os) { *os << c.Name; }

class MagickBmp : public ::testing::TestWithParam<MagickCase> {};

TEST_P(MagickBmp, LoadsAsTheSourceLooks) {
  const MagickCase& c = GetParam();
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Odd sizes, so that every row is padded.
  const QImage source =
      c.Colours ? IndexedPicture(67, 23, c.Colours).convertToFormat(QImage::Format_RGB32) : RgbPicture(67, 23);
  const QString png = dir.filePath("source.png"), bmp = dir.filePath("out.bmp");
  ASSERT_TRUE(source.save(png, "PNG"));
  QProcess convert;
  convert.start("convert", QStringList{png} + c.Options + QStringList{c.Format + bmp});
  ASSERT_TRUE(convert.waitForFinished(60000));
  ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();

  QFile file(bmp);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
  const TBmpCheck check = CheckBmp(data, size_t(bytes.size()));
  ASSERT_TRUE(check.Ok()) << check.Error;
  EXPECT_EQ(check.Info.BitCount, c.Bits);
  EXPECT_EQ(check.Info.Compression, c.Compression);
  const QImage image = LoadBmpImage(data, size_t(bytes.size()));
  if (!c.Sixteen) {
    EXPECT_EQ(ChannelDistance(image, source), 0);
    return;
  }
  const QString back = dir.filePath("back.png");
  convert.start("convert", {bmp, back});
  ASSERT_TRUE(convert.waitForFinished(60000));
  ASSERT_EQ(convert.exitCode(), 0) << convert.readAllStandardError().toStdString();
  // convert widens 5 bits as c * 255 / 31, Qt as c * 8.
  EXPECT_LE(ChannelDistance(image, QImage(back)), 7);
}

const QStringList kPalette{"-type", "Palette"};

INSTANTIATE_TEST_SUITE_P(
    Convert, MagickBmp,
    ::testing::Values(MagickCase{"Palette1", 2, kPalette, "BMP3:", 1, biRgb, false},
                      MagickCase{"Palette4", 13, kPalette, "BMP3:", 4, biRgb, false},
                      MagickCase{"Palette8", 200, kPalette + QStringList{"-compress", "None"}, "BMP3:", 8, biRgb,
                                 false},
                      MagickCase{"Rle8", 200, kPalette + QStringList{"-compress", "RLE"}, "BMP3:", 8, biRle8, false},
                      MagickCase{"Rgb555", 0, {"-define", "bmp:subtype=RGB555"}, "BMP:", 16, biBitfields, true},
                      MagickCase{"Rgb565", 0, {"-define", "bmp:subtype=RGB565"}, "BMP:", 16, biBitfields, true},
                      MagickCase{"Rgb24", 0, {"-type", "TrueColor"}, "BMP3:", 24, biRgb, false},
                      MagickCase{"Rgb32", 0, {"-alpha", "on", "-define", "bmp3:alpha=true"}, "BMP3:", 32, biRgb, false},
                      MagickCase{"Argb32", 0, {"-alpha", "on"}, "BMP:", 32, biBitfields, false}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
