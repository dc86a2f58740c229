#include "view/AreaShrink.h"

#include <algorithm>
#include <cstdint>

#include "pixels/AreaScale.h"

namespace tvr {

namespace {

// The output rows that source rows [first, last] reach, of count rows made
// from sourceRows.
void ReachedRows(int first, int last, int sourceRows, int count, int& from, int& to) {
  from = int(int64_t(first) * count / sourceRows);
  to = int((int64_t(last + 1) * count + sourceRows - 1) / sourceRows) - 1;
  from = std::clamp(from, 0, count - 1);
  to = std::clamp(to, 0, count - 1);
}

// Output rows [y0, y1] of target from rows, a 32-bit copy of the source
// whose first row is source row rowsAt.
void ShrinkBand(const QImage& rows, int rowsAt, QImage& target, int y0, int y1, const TAreaAxis& across,
                const TAreaAxis& down) {
  ScaleRowsByArea(
      across, down, y0, y1, [&](int y) { return rows.constScanLine(y - rowsAt); },
      [&](int y) { return target.scanLine(y); });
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
  ShrinkBand(rows, 0, target, 0, size.height() - 1, AreaAxis(source.width(), size.width()),
             AreaAxis(source.height(), size.height()));
  return target;
}

QRect ShrinkRows(const QImage& source, QImage& target, int firstRow, int lastRow) {
  if (source.isNull() || target.isNull()) return QRect();
  firstRow = std::max(firstRow, 0);
  lastRow = std::min(lastRow, source.height() - 1);
  if (firstRow > lastRow) return QRect();
  int y0 = 0, y1 = 0;
  ReachedRows(firstRow, lastRow, source.height(), target.height(), y0, y1);
  const TAreaAxis down = AreaAxis(source.height(), target.height());
  // The source rows those output rows cover reach past the band asked for.
  const int from = down.First[size_t(y0)];
  const int to = down.First[size_t(y1)] + down.Count[size_t(y1)] - 1;
  const QImage rows = Direct(source) && source.format() == target.format()
                          ? source
                          : source.copy(0, from, source.width(), to - from + 1).convertToFormat(target.format());
  ShrinkBand(rows, rows.height() == source.height() ? 0 : from, target, y0, y1,
             AreaAxis(source.width(), target.width()), down);
  return QRect(0, y0, target.width(), y1 - y0 + 1);
}

}  // namespace tvr
