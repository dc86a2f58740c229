// Shrinking a large screen for a smaller window: how close each way comes to
// ImageMagick's Lanczos shrink of the same picture (SSIM on luma), what it
// costs a frame at 1920 x 1080 and 3840 x 2160 (whole, and one typed line's
// band of rows), and how many of the words Tesseract reads on the full-size
// picture it still reads on the shrunk one. The picture is a terminal of
// small text (DejaVu Sans Mono, 12 px at 1080p, 24 px at 4K) with numbers,
// dates and hex. Prints a Markdown section.
//   tvr-bench-shrink WORKDIR
// ImageMagick's convert must be on the path.

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "text/OcrEngine.h"
#include "view/AreaShrink.h"

using namespace tvr;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Both sizes show the same text: each call starts the generator from the same seed, a row draws
// two numbers, and the pitch grows with the font. At 12 px the pitch is 16 and 1080 pixel rows
// hold 67 lines; at 24 px it is 32 and 2160 pixel rows hold 67 again.
QImage Terminal(QSize size, int pixelSize) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(QColor(0x1e, 0x1e, 0x1e));
  QPainter painter(&image);
  QFont font("DejaVu Sans Mono");
  font.setPixelSize(pixelSize);
  painter.setFont(font);
  painter.setPen(QColor(0xd4, 0xd4, 0xd4));
  std::mt19937 random(11);
  const char* names[] = {"build.log", "session.tvr", "results.md", "core", "Makefile", "notes.txt", "a.out", "src"};
  const int pitch = pixelSize * 4 / 3;
  for (int y = pitch; y < size.height(); y += pitch) {
    char line[256];
    const unsigned r = random();
    std::snprintf(line, sizeof line, "-rw-r--r-- 1 user staff %8u Dec %2u 10:%02u %-12s 0x%08x %u.%u.%u %u%%",
                  r % 9000000, 1 + r % 28, r % 60, names[r % 8], unsigned(random()), r % 10, (r >> 4) % 100,
                  (r >> 8) % 1000, (r >> 12) % 101);
    // Part of the line is drawn again at its right to fill more of the width. Padding spaces count
    // as empty fields here, so the repeated part varies from row to row.
    painter.drawText(8, y, QString::fromLatin1(line) + "  " + QString::fromLatin1(line).section(' ', 4, 9));
  }
  return image;
}

// Luma, BT.601, as float.
std::vector<float> Luma(const QImage& image) {
  std::vector<float> y(size_t(image.width()) * image.height());
  for (int r = 0; r < image.height(); ++r) {
    // Reading a row as QRgb needs a 32-bit format; in a narrower one the loop would run past the
    // row's end.
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(r));
    for (int x = 0; x < image.width(); ++x)
      y[size_t(r) * image.width() + x] = 0.299f * qRed(line[x]) + 0.587f * qGreen(line[x]) + 0.114f * qBlue(line[x]);
  }
  return y;
}

// Gaussian 11 x 11, sigma 1.5, edges clamped.
std::vector<float> Blur(const std::vector<float>& in, int w, int h) {
  float k[11];
  float sum = 0;
  // The weight is 1 at the centre (i = 5), about 0.80 one pixel away and about 0.004 at the ends.
  // Dividing by the sum afterwards makes a flat area keep its value.
  for (int i = 0; i < 11; ++i) sum += k[i] = std::exp(-float((i - 5) * (i - 5)) / (2 * 1.5f * 1.5f));
  for (float& v : k) v /= sum;
  // A Gaussian splits into a pass along the rows and one down the columns, so a pixel costs 22
  // multiplications where the square window would take 121.
  std::vector<float> mid(in.size()), out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = 0; i < 11; ++i) s += k[i] * in[size_t(y) * w + std::clamp(x + i - 5, 0, w - 1)];
      mid[size_t(y) * w + x] = s;
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float s = 0;
      for (int i = 0; i < 11; ++i) s += k[i] * mid[size_t(std::clamp(y + i - 5, 0, h - 1)) * w + x];
      out[size_t(y) * w + x] = s;
    }
  return out;
}

// Mean SSIM over the pixels, each judged in the blurred window around it. Width and height are
// taken from a alone, so b must have the same size. Two equal pictures give 1, as numerator and
// denominator are then the same.
double Ssim(const QImage& a, const QImage& b) {
  const int w = a.width(), h = a.height();
  const std::vector<float> x = Luma(a), y = Luma(b);
  std::vector<float> xx(x.size()), yy(x.size()), xy(x.size());
  for (size_t i = 0; i < x.size(); ++i) xx[i] = x[i] * x[i], yy[i] = y[i] * y[i], xy[i] = x[i] * y[i];
  const auto mx = Blur(x, w, h), my = Blur(y, w, h), sxx = Blur(xx, w, h), syy = Blur(yy, w, h), sxy = Blur(xy, w, h);
  // The two constants, about 6.5 and 58.5, keep the quotient defined where both pictures are flat
  // black: means and variances are 0 there, and the pixel scores c1 * c2 / (c1 * c2) = 1.
  const double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
  double total = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    // Variance as the mean of the squares less the square of the mean, and covariance likewise,
    // with the Gaussian blur serving as the mean.
    const double vx = sxx[i] - mx[i] * mx[i], vy = syy[i] - my[i] * my[i], cxy = sxy[i] - mx[i] * my[i];
    total += ((2 * mx[i] * my[i] + c1) * (2 * cxy + c2)) / ((mx[i] * mx[i] + my[i] * my[i] + c1) * (vx + vy + c2));
  }
  return total / double(x.size());
}

// ---- the ways ---------------------------------------------------------------------

QImage Bilinear(const QImage& source, QSize size) {
  // As the view painted before: the painter's smoothed drawImage.
  QImage out(size, QImage::Format_RGB32);
  out.fill(Qt::black);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(out.rect(), source);
  return out;
}

// BGRA is how Format_RGB32 lies in memory on a little-endian machine, so libswscale works on the
// pixels of both images in place. The context is made and freed in each call, and its setup
// therefore counts in the cost table.
QImage Swscale(const QImage& source, QSize size, int flags) {
  SwsContext* context =
      sws_getContext(source.width(), source.height(), AV_PIX_FMT_BGRA, size.width(), size.height(), AV_PIX_FMT_BGRA,
                     flags | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
  QImage out(size, QImage::Format_RGB32);
  const uint8_t* in[] = {source.constBits()};
  const int inStride[] = {int(source.bytesPerLine())};
  uint8_t* to[] = {out.bits()};
  const int toStride[] = {int(out.bytesPerLine())};
  sws_scale(context, in, inStride, 0, source.height(), to, toStride);
  sws_freeContext(context);
  return out;
}

// One row of each table: the label printed and the function measured. The shared signature lets
// the likeness, cost and word loops treat the ways alike.
struct TWay {
  const char* Name;
  std::function<QImage(const QImage&, QSize)> Shrink;
};

const std::vector<TWay>& Ways() {
  static const std::vector<TWay> ways = {
      {"bilinear (the painter, before)", Bilinear},
      {"area averaging (ours, now)", [](const QImage& s, QSize z) { return AreaShrink(s, z); }},
      {"QImage::scaled, smooth",
       [](const QImage& s, QSize z) { return s.scaled(z, Qt::IgnoreAspectRatio, Qt::SmoothTransformation); }},
      {"libswscale SWS_AREA", [](const QImage& s, QSize z) { return Swscale(s, z, SWS_AREA); }},
      {"libswscale SWS_LANCZOS", [](const QImage& s, QSize z) { return Swscale(s, z, SWS_LANCZOS); }},
  };
  return ways;
}

// Goes through two PNG files in the work directory, overwritten at each call. The "!" makes
// convert take the size exactly: 1920 x 1080 at 0.42 is asked for as 806 x 454, while keeping the
// aspect ratio would give 453 rows.
QImage Reference(const std::string& work, const QImage& source, QSize size) {
  const std::string in = work + "/shrink-source.png", out = work + "/shrink-reference.png";
  source.save(QString::fromStdString(in));
  const std::string command = "convert " + in + " -filter Lanczos -resize " + std::to_string(size.width()) + "x" +
                              std::to_string(size.height()) + "! " + out;
  if (std::system(command.c_str()) != 0) throw std::runtime_error("convert failed: " + command);
  // A PNG of grey text may load in a grey or indexed format, and Luma needs 32-bit pixels.
  return QImage(QString::fromStdString(out)).convertToFormat(QImage::Format_RGB32);
}

// Median of seven runs: after sorting, index 7 / 2 = 3 is the middle one, so a slow first run or a
// single interruption hardly moves the figure.
double TimeOf(const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < 7; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(Ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// ---- words --------------------------------------------------------------------------

std::multiset<std::string> Words(text::TOcrEngine& ocr, const QImage& picture, QSize readSize) {
  // Every picture is read at the same size, twice the full-size crop, grey
  // and inverted (dark text on light), as the text index prepares its crops.
  QImage grey = picture.scaled(readSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .convertToFormat(QImage::Format_Grayscale8);
  grey.invertPixels();
  std::multiset<std::string> words;
  for (const text::TOcrLine& line : ocr.Read(grey)) {
    std::istringstream in(line.Text);
    for (std::string word; in >> word;) words.insert(word);
  }
  return words;
}

// The share of the full picture's words found again, counting repeats. With full {a, a, b} and
// shrunk {a, b, c} it is 2/3: the second a finds no partner, and the extra c costs nothing. The
// second set is taken by value because matches are struck from it.
double Share(const std::multiset<std::string>& full, std::multiset<std::string> shrunk) {
  if (full.empty()) return 0;
  size_t found = 0;
  for (const std::string& word : full) {
    auto at = shrunk.find(word);
    if (at != shrunk.end()) {
      ++found;
      // Erasing through the iterator removes one copy; erasing by value would drop all equal words
      // and undercount the repeats.
      shrunk.erase(at);
    }
  }
  return double(found) / double(full.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WORKDIR\n", argv[0]);
    return 2;
  }
  // Drawing text needs a QGuiApplication, which cannot start without a display unless the
  // offscreen platform is chosen. The variable has to be set before the application object is
  // built.
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const std::string work = argv[1];
  try {
    const QImage hd = Terminal(QSize(1920, 1080), 12);
    const QImage uhd = Terminal(QSize(3840, 2160), 24);
    const double factors[] = {0.42, 0.5, 0.75};

    std::printf("#### Likeness to ImageMagick's Lanczos shrink (SSIM on luma, 1 = the same)\n\n");
    std::printf(
        "A 1920 x 1080 terminal of 12 px text shrunk to each factor; ImageMagick's `convert -filter Lanczos "
        "-resize` of the same picture is the reference.\n\n| way | 0.42x | 0.5x | 0.75x |\n|---|---:|---:|---:|\n");
    // Kept for the word table further down, and their sizes are the ones each way is asked to
    // shrink to, so Ssim compares like with like.
    std::vector<QImage> references;
    for (double f : factors) {
      const QSize size(int(std::lround(1920 * f)), int(std::lround(1080 * f)));
      references.push_back(Reference(work, hd, size));
    }
    for (const TWay& way : Ways()) {
      std::printf("| %s |", way.Name);
      for (size_t i = 0; i < std::size(factors); ++i)
        std::printf(" %.4f |", Ssim(way.Shrink(hd, references[i].size()), references[i]));
      std::printf("\n");
    }

    std::printf(
        "\n#### Cost of a frame (median of 7, ms)\n\n| way | 1080p to 0.42x | 4K to 0.5x (1080p window) | 4K to 0.42x "
        "|\n"
        "|---|---:|---:|---:|\n");
    for (const TWay& way : Ways()) {
      // The targets are the factors worked out: 1920 x 1080 at 0.42 rounds to 806 x 454, and 3840
      // x 2160 at 0.42 to 1613 x 907.
      std::printf("| %s | %.1f | %.1f | %.1f |\n", way.Name, TimeOf([&] { way.Shrink(hd, QSize(806, 454)); }),
                  TimeOf([&] { way.Shrink(uhd, QSize(1920, 1080)); }),
                  TimeOf([&] { way.Shrink(uhd, QSize(1613, 907)); }));
    }
    // The full shrinks are made once, outside the timing, so that the row below measures only the
    // redoing of a band in an existing picture.
    QImage kept = AreaShrink(hd, QSize(806, 454));
    QImage keptUhd = AreaShrink(uhd, QSize(1920, 1080));
    std::printf("| area averaging, one typed line's band redone (16 rows at 1080p, 32 at 4K) | %.2f | %.2f | |\n",
                TimeOf([&] { ShrinkRows(hd, kept, 500, 515); }), TimeOf([&] { ShrinkRows(uhd, keptUhd, 1000, 1031); }));

    std::printf("\n#### Words Tesseract reads on the shrunk picture, against the full-size one\n\n");
    std::printf(
        "A crop of 800 x 400 of the 1080p terminal (and the same part of each shrink), every one read at "
        "1600 x 800, grey and inverted.\n\n| way | 0.42x | 0.5x | 0.75x |\n|---|---:|---:|---:|\n");
    text::TOcrEngine ocr("eng");
    const QRect crop(0, 0, 800, 400);
    const QSize readSize(1600, 800);
    const auto full = Words(ocr, hd.copy(crop), readSize);
    // Cuts the region that matches the full-size crop: at 0.42 that is 336 x 168 pixels, at 0.75
    // 600 x 300. Words then enlarges each to the common reading size.
    auto part = [&](const QImage& shrunk, double f) {
      return shrunk.copy(QRect(0, 0, int(std::lround(800 * f)), int(std::lround(400 * f))));
    };
    std::printf("| ImageMagick Lanczos (reference) |");
    for (size_t i = 0; i < std::size(factors); ++i)
      std::printf(" %.0f %% |", 100 * Share(full, Words(ocr, part(references[i], factors[i]), readSize)));
    std::printf("\n");
    for (const TWay& way : Ways()) {
      std::printf("| %s |", way.Name);
      for (size_t i = 0; i < std::size(factors); ++i)
        std::printf(" %.0f %% |",
                    100 * Share(full, Words(ocr, part(way.Shrink(hd, references[i].size()), factors[i]), readSize)));
      std::printf("\n");
    }
    std::printf("\nWords on the full-size crop: %zu.\n", full.size());
  } catch (const std::exception& e) {
    // Tables printed before the failure stay on the output; only the exit code and this message
    // tell that the section is incomplete.
    std::fprintf(stderr, "tvr-bench-shrink: %s\n", e.what());
    return 1;
  }
  return 0;
}
