#include "text/CropPrep.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace tvr::text {
namespace {

// Grey levels closer than this to the ground are ground: antialiasing and
// the dithering of gradients stay below it, glyph strokes do not.
constexpr int kInkContrast = 48;

int GroundLevel(const QImage& band) {
  std::array<int64_t, 256> counts{};
  for (int y = 0; y < band.height(); ++y) {
    const uint8_t* row = band.constScanLine(y);
    for (int x = 0; x < band.width(); ++x) ++counts[row[x]];
  }
  return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

}  // namespace

QImage GreyRows(const QImage& picture, int first, int last) {
  first = std::clamp(first, 0, picture.height());
  last = std::clamp(last, first, picture.height());
  if (first == last || picture.width() == 0) return {};
  QImage rows = picture.copy(0, first, picture.width(), last - first);
  if (rows.format() == QImage::Format_Grayscale8) return rows;
  // Luma by the BT.601 weights, as qGray: the ink of coloured text on a
  // coloured ground stays apart from it.
  if (rows.format() != QImage::Format_RGB32 && rows.format() != QImage::Format_ARGB32) {
    rows = rows.convertToFormat(QImage::Format_RGB32);
  }
  QImage grey(rows.width(), rows.height(), QImage::Format_Grayscale8);
  for (int y = 0; y < rows.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(rows.constScanLine(y));
    uint8_t* out = grey.scanLine(y);
    for (int x = 0; x < rows.width(); ++x) out[x] = static_cast<uint8_t>(qGray(in[x]));
  }
  return grey;
}

bool IsBlankRow(const uint8_t* row, int width) {
  if (width <= 0) return true;
  const auto [lo, hi] = std::minmax_element(row, row + width);
  return *hi - *lo < kInkContrast;
}

TPreparedCrop PrepareCrop(const QImage& band, const TCropOptions& options) {
  TPreparedCrop crop;
  if (band.isNull() || band.format() != QImage::Format_Grayscale8) return crop;
  const int ground = GroundLevel(band);
  // The columns that hold ink, and the darkest and lightest ink.
  int left = band.width(), right = -1, inkLo = 255, inkHi = 0;
  for (int y = 0; y < band.height(); ++y) {
    const uint8_t* row = band.constScanLine(y);
    for (int x = 0; x < band.width(); ++x) {
      if (std::abs(row[x] - ground) < kInkContrast) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      inkLo = std::min<int>(inkLo, row[x]);
      inkHi = std::max<int>(inkHi, row[x]);
    }
  }
  if (right < 0) return crop;
  const int pad = 4;
  crop.Left = std::max(0, left - pad);
  crop.Width = std::min(band.width(), right + pad + 1) - crop.Left;

  // Light ink on a dark ground is turned over: the engine's models read dark
  // text on white.
  const bool invert = options.FixPolarity && (inkLo + inkHi) / 2 > ground;
  const int ink = invert ? inkHi : inkLo;
  uint8_t map[256];
  for (int v = 0; v < 256; ++v) {
    int out = v;
    if (options.Stretch && ink != ground) {
      // ground → 255, the strongest ink → 0, in between by distance.
      const int distance = std::clamp((v - ground) * 255 / (ink - ground), 0, 255);
      out = 255 - distance;
    } else if (invert) {
      out = 255 - v;
    }
    map[v] = static_cast<uint8_t>(out);
  }
  const int background = map[ground];

  // Screen fonts draw lines of 12 to 20 pixels; read at twice that size
  // they come out best (bench/results.md: three times is no better, and
  // worse on widely spaced Hangul).
  const int h = band.height();
  crop.Scale = !options.Upscale ? 1 : options.Scale > 0 ? options.Scale : h < 10 ? 3 : h < 40 ? 2 : 1;
  crop.Margin = 8 * crop.Scale;
  QImage mapped(crop.Width, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = band.constScanLine(y) + crop.Left;
    uint8_t* out = mapped.scanLine(y);
    for (int x = 0; x < crop.Width; ++x) out[x] = map[in[x]];
  }
  if (crop.Scale > 1) {
    mapped = mapped.scaled(crop.Width * crop.Scale, h * crop.Scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  QImage framed(mapped.width() + 2 * crop.Margin, mapped.height() + 2 * crop.Margin, QImage::Format_Grayscale8);
  framed.fill(background);
  for (int y = 0; y < mapped.height(); ++y) {
    std::memcpy(framed.scanLine(y + crop.Margin) + crop.Margin, mapped.constScanLine(y),
                static_cast<size_t>(mapped.width()));
  }
  crop.Image = std::move(framed);
  return crop;
}

uint64_t PixelHash(const QImage& image) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](uint64_t v) {
    hash ^= v;
    hash *= 1099511628211ull;
  };
  mix(static_cast<uint64_t>(image.width()));
  mix(static_cast<uint64_t>(image.height()));
  const int bytes = image.width() * image.depth() / 8;
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* row = image.constScanLine(y);
    for (int x = 0; x < bytes; ++x) mix(row[x]);
  }
  return hash;
}

}  // namespace tvr::text
