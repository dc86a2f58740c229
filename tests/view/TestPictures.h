#pragma once
// Pictures and recordings for the view and worker tests, made the way the
// recorder makes them: 24-bit BMP files, key and delta frames from our writer.

#include <QImage>
#include <cstdint>
#include <vector>

#include "core/TvrFormat.h"

namespace tvr::test {

// A picture whose pixels depend on seed, so that consecutive frames differ
// everywhere.
QImage PatternImage(int width, int height, int seed);
QImage SolidImage(int width, int height, QRgb colour);

// The bytes of a bottom-up 24-bit BMP file of image.
std::vector<uint8_t> BmpBytes(const QImage& image);

struct TFrameRecord {
  TRecordHeader Header;
  std::vector<uint8_t> Payload;
};

// Records of a recording as the writer lays them out, read back one by one.
std::vector<TFrameRecord> SplitRecords(const std::vector<uint8_t>& recording);

// Equal sizes and equal colour of every pixel (alpha ignored).
bool SamePixels(const QImage& a, const QImage& b);

}  // namespace tvr::test
