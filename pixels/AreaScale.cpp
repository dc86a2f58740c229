/*
 * Resizes 32-bit pixel images by averaging: each result pixel is the mean of the source pixels it
 * covers, weighted by overlap. AreaAxis works out the weights for one direction, ScaleRowsByArea
 * applies them down the columns and then across the row in integer arithmetic, and ScaleByArea
 * wraps both around a whole image read row by row. Images with alpha are averaged premultiplied
 * and converted back at the end, so that the colour of transparent pixels does not tint their
 * neighbours.
 */
#include "pixels/AreaScale.h"

#include <algorithm>
#include <cstring>

namespace tvr {
namespace {

// Weights in 1/16384: a source byte times a weight, summed, fits 32 bits
// twice over (once down, once across) with the first sum cut to 16 bits.
constexpr int kWeightBits = 14;
constexpr int64_t kOne = int64_t(1) << kWeightBits;
constexpr int kFirstShift = 6;  // after the first pass: 255 * 2^14 >> 6 = 65280, a 16-bit value
// That leaves 28 - 6 = 22 bits: 65280 * 2^14 >> 22 is 255 again.
constexpr int kSecondShift = 2 * kWeightBits - kFirstShift;

uint32_t Premultiplied(uint32_t argb) {
  const uint32_t a = argb >> 24;
  auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | channel((argb >> 16) & 0xff) << 16 | channel((argb >> 8) & 0xff) << 8 | channel(argb & 0xff);
}

// Rounding both ways can cost a step: colour 200 at alpha 128 is stored as 100 and comes back as
// 199. The cap keeps a channel larger than its alpha from spilling into the next channel's bits.
uint32_t Unpremultiplied(uint32_t argb) {
  const uint32_t a = argb >> 24;
  if (a == 0) return 0;
  auto channel = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
  return a << 24 | channel((argb >> 16) & 0xff) << 16 | channel((argb >> 8) & 0xff) << 8 | channel(argb & 0xff);
}

}  // namespace

// Tries the full box height first and falls back to the full width when that is too wide:
// 1920x1080 in a box of 256 would be 455 wide, so it becomes 256x144. Small sources are enlarged,
// and a very thin one keeps at least one pixel.
TSize FitInSquare(TSize source, int box) {
  if (source.Width <= 0 || source.Height <= 0 || box <= 0) return {};
  const int64_t widthAtFullHeight = int64_t(box) * source.Width / source.Height;
  if (widthAtFullHeight <= box) return {std::max<int>(1, static_cast<int>(widthAtFullHeight)), box};
  return {box, std::max<int>(1, static_cast<int>(int64_t(box) * source.Height / source.Width))};
}

// from must be above zero, since the weights are divided by it. Going from 5 to 2, result pixel 0
// covers source pixels 0 to 2 with overlaps 2, 2 and 1, giving weights 6554, 6553 and 3277,
// together 16384.
TAreaAxis AreaAxis(int from, int to) {
  TAreaAxis axis;
  axis.First.reserve(size_t(to));
  axis.Count.reserve(size_t(to));
  axis.Offset.reserve(size_t(to));
  // In units of 1/to of a source pixel, result pixel i covers
  // [i * from, (i + 1) * from) and source pixel j [j * to, (j + 1) * to).
  for (int i = 0; i < to; ++i) {
    const int64_t begin = int64_t(i) * from, end = begin + from;
    // end is exclusive: without the - 1, the last result pixel would reach one pixel past the
    // source.
    const int first = int(begin / to), last = int((end - 1) / to);
    axis.First.push_back(first);
    axis.Count.push_back(last - first + 1);
    axis.Offset.push_back(int(axis.Weights.size()));
    // Cumulative rounding: the weights of one result pixel add up to exactly one.
    int64_t covered = 0, given = 0;
    for (int j = first; j <= last; ++j) {
      covered += std::min(end, int64_t(j + 1) * to) - std::max(begin, int64_t(j) * to);
      const int64_t upTo = (covered * kOne + from / 2) / from;
      axis.Weights.push_back(uint16_t(upTo - given));
      given = upTo;
    }
  }
  return axis;
}

// Makes result rows y0 to y1, both included. The pointer from sourceRow is used only until the
// next call, so one buffer can serve every row. The four bytes of a pixel are treated alike,
// whatever their order.
void ScaleRowsByArea(const TAreaAxis& across, const TAreaAxis& down, int y0, int y1,
                     const std::function<const uint8_t*(int y)>& sourceRow,
                     const std::function<uint8_t*(int y)>& resultRow) {
  if (across.First.empty() || down.First.empty()) return;
  const int width = int(across.First.size());
  const size_t sourceSpan = size_t(across.First.back() + across.Count.back()) * 4;
  std::vector<uint32_t> sum(sourceSpan);
  std::vector<uint16_t> column(sourceSpan);
  for (int y = y0; y <= y1; ++y) {
    std::fill(sum.begin(), sum.end(), 0u);
    const uint16_t* w = down.Weights.data() + down.Offset[size_t(y)];
    for (int k = 0, n = down.Count[size_t(y)]; k < n; ++k) {
      const uint8_t* in = sourceRow(down.First[size_t(y)] + k);
      const uint32_t weight = w[k];
      for (size_t i = 0; i < sourceSpan; ++i) sum[i] += weight * in[i];
    }
    constexpr uint32_t firstHalf = 1u << (kFirstShift - 1);
    for (size_t i = 0; i < sourceSpan; ++i) column[i] = uint16_t((sum[i] + firstHalf) >> kFirstShift);
    uint8_t* out = resultRow(y);
    constexpr uint32_t half = 1u << (kSecondShift - 1);
    for (int x = 0; x < width; ++x) {
      const uint16_t* p = column.data() + size_t(across.First[size_t(x)]) * 4;
      const uint16_t* wx = across.Weights.data() + across.Offset[size_t(x)];
      uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
      for (int k = 0, n = across.Count[size_t(x)]; k < n; ++k, p += 4) {
        c0 += uint32_t(wx[k]) * p[0];
        c1 += uint32_t(wx[k]) * p[1];
        c2 += uint32_t(wx[k]) * p[2];
        c3 += uint32_t(wx[k]) * p[3];
      }
      out[4 * x + 0] = uint8_t((c0 + half) >> kSecondShift);
      out[4 * x + 1] = uint8_t((c1 + half) >> kSecondShift);
      out[4 * x + 2] = uint8_t((c2 + half) >> kSecondShift);
      out[4 * x + 3] = uint8_t((c3 + half) >> kSecondShift);
    }
  }
}

TPixels ScaleByArea(TSize source, bool alpha, const TRowSource& rows, TSize size) {
  if (source.Width <= 0 || source.Height <= 0 || size.Width <= 0 || size.Height <= 0) return TPixels{};
  TPixels out;
  out.Width = size.Width;
  out.Height = size.Height;
  out.Alpha = alpha;
  out.Argb.resize(size_t(size.Width) * size_t(size.Height));
  // At equal size the rows are taken as they are, sparing alpha images the rounding of
  // premultiplying.
  if (size == source) {
    for (int y = 0; y < size.Height; ++y) rows(y, out.Argb.data() + size_t(y) * size_t(size.Width));
    return out;
  }
  // Rows come in order, and a result row's source rows follow its
  // predecessor's: the one held is all that is ever asked for again.
  std::vector<uint32_t> row(size_t(source.Width));
  int rowHeld = -1;
  const auto sourceRow = [&](int y) {
    if (y != rowHeld) {
      rows(y, row.data());
      // Done once, when the row is read: a held row is already premultiplied, and a second pass
      // would darken it.
      if (alpha) std::transform(row.begin(), row.end(), row.begin(), Premultiplied);
      rowHeld = y;
    }
    return reinterpret_cast<const uint8_t*>(row.data());
  };
  const auto resultRow = [&](int y) {
    return reinterpret_cast<uint8_t*>(out.Argb.data() + size_t(y) * size_t(size.Width));
  };
  ScaleRowsByArea(AreaAxis(source.Width, size.Width), AreaAxis(source.Height, size.Height), 0, size.Height - 1,
                  sourceRow, resultRow);
  if (alpha) std::transform(out.Argb.begin(), out.Argb.end(), out.Argb.begin(), Unpremultiplied);
  return out;
}

}  // namespace tvr
