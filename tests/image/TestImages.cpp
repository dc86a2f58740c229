/*
 * Builds test pictures from pixel coordinates alone, so the same arguments give the same picture,
 * and measures the worst channel difference between two pictures.
 */
#include "image/TestImages.h"

#include <climits>
#include <cstdlib>

namespace tvr::test {

QImage IndexedPicture(int width, int height, int colours) {
  QImage image(width, height, QImage::Format_Indexed8);
  QList<QRgb> table;
  // 97 is odd, so the red values of up to 256 entries all differ and no colour repeats.
  for (int i = 0; i < colours; ++i) table.append(qRgb((i * 97) & 255, (i * 57 + 30) & 255, (i * 23 + 200) & 255));
  image.setColorTable(table);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Left half: an index holds for five columns. Right half: it moves by 7 + y a column, modulo
      // colours.
      const int index = x < width / 2 ? (x / 5 + y) : (x * 7 + y * 3 + x * y);
      image.setPixel(x, y, uint(index % colours));
    }
  }
  return image;
}

QImage RgbPicture(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, (x * y + 13) & 255));
  }
  return image;
}

int ChannelDistance(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return INT_MAX;
  // Indexed pictures are compared by colour, not index, and opaque ones count as alpha 255.
  const QImage p = a.convertToFormat(QImage::Format_ARGB32), q = b.convertToFormat(QImage::Format_ARGB32);
  int worst = 0;
  for (int y = 0; y < p.height(); ++y) {
    for (int x = 0; x < p.width(); ++x) {
      const QRgb s = p.pixel(x, y), t = q.pixel(x, y);
      for (int d : {qRed(s) - qRed(t), qGreen(s) - qGreen(t), qBlue(s) - qBlue(t), qAlpha(s) - qAlpha(t)}) {
        worst = std::max(worst, std::abs(d));
      }
    }
  }
  return worst;
}

}  // namespace tvr::test
