/*
 * Keeps a short ring of changed areas and searches it from newest to oldest for one that still
 * shows something. Each candidate goes through InkBounds, which compares raw pixel bytes with the
 * area's top-left pixel and boxes in those that differ. The image is read at search time, so an
 * area wiped since it was added is passed over.
 */
#include "view/RecentChanges.h"

#include <algorithm>
#include <cstring>

namespace tvr {

QRect InkBounds(const QImage& image, QRect area) {
  area &= image.rect();
  if (area.isEmpty()) return QRect();
  const int depth = image.depth() / 8;
  if (depth < 1) return area;  // packed pixels: not worth judging
  const uchar* ground = image.constScanLine(area.top()) + area.left() * depth;
  int left = area.right() + 1, right = area.left() - 1, top = -1, bottom = -1;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uchar* row = image.constScanLine(y);
    bool inked = false;
    for (int x = area.left(); x <= area.right(); ++x) {
      if (std::memcmp(row + x * depth, ground, depth) == 0) continue;
      inked = true;
      left = std::min(left, x);
      right = std::max(right, x);
    }
    if (!inked) continue;
    if (top < 0) top = y;
    bottom = y;
  }
  return top < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

void TRecentChanges::Add(QRect area) {
  if (area.isEmpty()) return;
  FAreas[FNext] = area;
  FNext = (FNext + 1) % kKept;
  if (FCount < kKept) ++FCount;
}

QRect TRecentChanges::NewestShowing(const QImage& image) const {
  for (std::size_t back = 1; back <= FCount; ++back) {
    // Judged with a pixel of what is around: a block of one colour on
    // another ground shows its edges.
    const QRect& area = FAreas[(FNext + kKept - back) % kKept];
    // Clipping drops the margin pixel again, so the result never leaves the recorded area.
    const QRect ink = InkBounds(image, area.adjusted(-1, -1, 1, 1)) & area;
    if (!ink.isEmpty()) return ink;
  }
  return QRect();
}

}  // namespace tvr
