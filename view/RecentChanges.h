#pragma once
// The last few areas of the picture that changed, to open 1:1 on the newest
// one that still shows something: a cursor's blink or a line wiped to the
// ground changes an area that now holds nothing worth centring on.

#include <QImage>
#include <QRect>
#include <array>
#include <cstddef>

namespace tvr {

// Within area of image, the bounds of what is not the area's ground (the
// colour of its first pixel): text, an edge… Empty when the area holds one
// colour only.
QRect InkBounds(const QImage& image, QRect area);

class TRecentChanges {
 public:
  void Add(QRect area);
  void Clear() { FCount = 0; }
  // What shows in image now in the newest area that shows something against
  // what is around it (its InkBounds); empty when none does.
  QRect NewestShowing(const QImage& image) const;

 private:
  static constexpr std::size_t kKept = 16;
  std::array<QRect, kKept> FAreas{};  // a ring; FNext is where the next goes
  std::size_t FNext = 0;
  std::size_t FCount = 0;
};

}  // namespace tvr
