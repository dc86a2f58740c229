/*
 * Decodes BMP bytes through Qt, turning a failed load into an exception.
 */
#include "decode/BmpImage.h"

namespace tvr {

QImage LoadBmpImage(const uint8_t* data, size_t size) {
  if (size == 0) return QImage();
  QImage image;
  if (!image.loadFromData(data, static_cast<int>(size), "BMP")) throw EBmpError("Not a BMP file");
  return image;
}

}  // namespace tvr
