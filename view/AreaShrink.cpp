#include "view/AreaShrink.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tvr {

namespace {

// Weights in 1/16384: a source pixel's value times a weight, summed, fits
// 32 bits twice over (once down, once across) with the first sum cut to 16.
constexpr int kWeightBits = 14;
constexpr int64_t kOne = int64_t(1) << kWeightBits;
constexpr int kFirstShift = 6;  // after the first pass: 255 * 2^14 >> 6 = 65280, a 16-bit value
constexpr int kSecondShift = 2 * kWeightBits - kFirstShift;

// Along one side: for each output pixel the source pixels it covers and how
// much of it each covers. Output pixel i spans [i * from, (i + 1) * from) and
// source pixel j spans [j * to, (j + 1) * to), both in 1/to of a source pixel.
struct TAxis {
  std::vector<int> First;
  std::vector<int> Count;
  std::vector<int> Offset;  // into Weights
  std::vector<uint16_t> Weights;
};

TAxis MakeAxis(int from, int to) {
  TAxis axis;
  axis.First.reserve(size_t(to));
  axis.Count.reserve(size_t(to));
  axis.Offset.reserve(size_t(to));
  for (int i = 0; i < to; ++i) {
    const int64_t begin = int64_t(i) * from, end = begin + from;
    const int first = int(begin / to), last = int((end - 1) / to);
    axis.First.push_back(first);
    axis.Count.push_back(last - first + 1);
    axis.Offset.push_back(int(axis.Weights.size()));
    // Cumulative rounding: the weights of one output pixel add up to exactly one.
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

// The output rows that source rows [first, last] reach, of count rows made
// from sourceRows.
void ReachedRows(int first, int last, int sourceRows, int count, int& from, int& to) {
  from = int(int64_t(first) * count / sourceRows);
  to = int((int64_t(last + 1) * count + sourceRows - 1) / sourceRows) - 1;
  from = std::clamp(from, 0, count - 1);
  to = std::clamp(to, 0, count - 1);
}

// Output rows [y0, y1] of target from rows, a 32-bit copy of the source
// whose first row is source row rowsAt. Down first, on whole source rows (a
// plain multiply-add over bytes the compiler vectorises), then across, on
// the one row that gives: the per-pixel work is done at the smaller size.
void ShrinkBand(const QImage& rows, int rowsAt, QImage& target, int y0, int y1, const TAxis& across,
                const TAxis& down) {
  const int width = target.width();
  const size_t sourceSpan = size_t(rows.width()) * 4;
  std::vector<uint32_t> sum(sourceSpan);
  std::vector<uint16_t> column(sourceSpan);
  for (int y = y0; y <= y1; ++y) {
    std::fill(sum.begin(), sum.end(), 0u);
    const uint16_t* w = down.Weights.data() + down.Offset[size_t(y)];
    for (int k = 0, n = down.Count[size_t(y)]; k < n; ++k) {
      const uint8_t* in = rows.constScanLine(down.First[size_t(y)] + k - rowsAt);
      const uint32_t weight = w[k];
      for (size_t i = 0; i < sourceSpan; ++i) sum[i] += weight * in[i];
    }
    constexpr uint32_t firstHalf = 1u << (kFirstShift - 1);
    for (size_t i = 0; i < sourceSpan; ++i) column[i] = uint16_t((sum[i] + firstHalf) >> kFirstShift);
    uint8_t* out = target.scanLine(y);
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

bool Direct(const QImage& image) {
  return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32;
}

}  // namespace

QImage AreaShrink(const QImage& source, QSize size) {
  if (source.isNull()) return QImage();
  size = size.boundedTo(source.size()).expandedTo(QSize(1, 1));
  const QImage rows = Direct(source) ? source : source.convertToFormat(QImage::Format_RGB32);
  QImage target(size, rows.format());
  if (target.isNull()) return QImage();
  ShrinkBand(rows, 0, target, 0, size.height() - 1, MakeAxis(source.width(), size.width()),
             MakeAxis(source.height(), size.height()));
  return target;
}

QRect ShrinkRows(const QImage& source, QImage& target, int firstRow, int lastRow) {
  if (source.isNull() || target.isNull()) return QRect();
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, source.height() - 1);
  if (firstRow > lastRow) return QRect();
  int y0 = 0, y1 = 0;
  ReachedRows(firstRow, lastRow, source.height(), target.height(), y0, y1);
  const TAxis down = MakeAxis(source.height(), target.height());
  // The source rows those output rows cover reach past the band asked for.
  const int from = down.First[size_t(y0)];
  const int to = down.First[size_t(y1)] + down.Count[size_t(y1)] - 1;
  const QImage rows = Direct(source) && source.format() == target.format()
                          ? source
                          : source.copy(0, from, source.width(), to - from + 1).convertToFormat(target.format());
  ShrinkBand(rows, rows.height() == source.height() ? 0 : from, target, y0, y1,
             MakeAxis(source.width(), target.width()), down);
  return QRect(0, y0, target.width(), y1 - y0 + 1);
}

}  // namespace tvr
