/*
 * Compares pictures by the colours they show and answers with a gtest result that says where they
 * part. One check holds the reference reader's picture against a QImage; the other takes two
 * images shown in turn and looks for a pixel that changed outside the named area. Both stop at the
 * first pixel that fails. The second compares raw row bytes first, so it asks for colours only in
 * rows whose bytes differ.
 */
#include "equality/PictureCompare.h"

#include <cstring>

namespace tvr::test {
namespace {

// The bytes of row y that carry pixels; the unused low bits of a last
// partial byte are masked off.
bool SameRow(const QImage& a, const QImage& b, int y) {
  const int64_t bits = int64_t(a.width()) * a.depth();
  const auto whole = static_cast<size_t>(bits / 8);
  const uint8_t* ra = a.constScanLine(y);
  const uint8_t* rb = b.constScanLine(y);
  if (std::memcmp(ra, rb, whole) != 0) return false;
  // With no partial byte, whole already indexes past the row's pixels, so ra[whole] must not be
  // read.
  if (bits % 8 == 0) return true;
  // Pixels fill a byte from its high bit: 13 pixels of 1 bit give whole = 1 and 5 bits left over,
  // so the mask is 0xf8.
  const auto mask = uint8_t(0xff << (8 - bits % 8));
  return ((ra[whole] ^ rb[whole]) & mask) == 0;
}

}  // namespace

::testing::AssertionResult SameColours(const TReferencePicture& expected, const QImage& actual) {
  if (expected.Argb.empty() != actual.isNull()) {
    return ::testing::AssertionFailure() << "one picture is empty, the other is not";
  }
  if (actual.isNull()) return ::testing::AssertionSuccess();
  if (expected.Width != actual.width() || expected.Height != actual.height()) {
    return ::testing::AssertionFailure() << "size differs: " << expected.Width << "x" << expected.Height << " against "
                                         << actual.width() << "x" << actual.height();
  }
  for (int y = 0; y < expected.Height; ++y) {
    for (int x = 0; x < expected.Width; ++x) {
      if (expected.At(x, y) != actual.pixel(x, y)) {
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is " << std::hex << actual.pixel(x, y)
                                             << ", not " << expected.At(x, y);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult ChangesWithin(const QImage& before, const QImage& after, const QRect& changed) {
  // A picture of another size is placed and drawn anew whatever is named.
  if (after.isNull() || before.size() != after.size()) return ::testing::AssertionSuccess();
  // Row bytes mean the same colours only under one format and one colour table; when either
  // changed, the named area has to cover the whole picture.
  if (before.isNull() || after.isNull() || before.size() != after.size() || before.format() != after.format() ||
      before.colorTable() != after.colorTable()) {
    if (changed.contains(after.rect())) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the picture changed whole but the change names only part of it";
  }
  for (int y = 0; y < after.height(); ++y) {
    if (SameRow(before, after, y)) continue;
    for (int x = 0; x < after.width(); ++x) {
      // Differing bytes can still show the same colour, for instance through two equal colour
      // table entries, so the colours decide.
      if (before.pixel(x, y) != after.pixel(x, y) && !changed.contains(x, y)) {
        return ::testing::AssertionFailure()
               << "pixel " << x << "," << y << " changed outside the named area " << changed.x() << "," << changed.y()
               << " " << changed.width() << "x" << changed.height();
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tvr::test
