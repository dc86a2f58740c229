/*
 * Draws test pictures from plain arithmetic, encodes them as BMP bytes for the writer, and cuts a
 * finished recording back into header and payload pairs. Nothing is kept between calls, so equal
 * arguments give equal pictures and bytes, and a test can compare what comes out of a decoder with
 * what went in.
 */
#include "view/TestPictures.h"

#include <cstring>
#include <stdexcept>

namespace tvr::test {

namespace {
// Low byte first, whatever the machine's own order: 54 in 4 bytes becomes 36 00 00 00 in hex.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
}  // namespace

QImage PatternImage(int width, int height, int seed) {
  QImage image(width, height, QImage::Format_RGB32);
  // Each channel wraps at 256. One step of seed shifts red by 31, green by 17 and blue by 5, so no
  // pixel stays the same.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.setPixel(x, y, qRgb((x * 7 + seed * 31) & 255, (y * 13 + seed * 17) & 255, (x + y + seed * 5) & 255));
  return image;
}

QImage SolidImage(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

std::vector<uint8_t> BmpBytes(const QImage& image) {
  const uint32_t width = image.width(), height = image.height();
  // BMP rows end on a multiple of four bytes: width 33 needs 99 bytes and gets 100, one of them
  // padding.
  const uint32_t stride = (width * 3 + 3) & ~3u;
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutLe(out, 54 + stride * height, 4);
  PutLe(out, 0, 4);
  PutLe(out, 54, 4);
  PutLe(out, 40, 4);
  PutLe(out, width, 4);
  PutLe(out, height, 4);
  PutLe(out, 1, 2);
  PutLe(out, 24, 2);
  PutLe(out, 0, 4);
  PutLe(out, stride * height, 4);
  PutLe(out, 2835, 4);
  PutLe(out, 2835, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  // A positive height in the header means the bottom row is stored first.
  for (int y = static_cast<int>(height) - 1; y >= 0; --y) {
    for (uint32_t x = 0; x < width; ++x) {
      const QRgb pixel = image.pixel(static_cast<int>(x), y);
      out.push_back(static_cast<uint8_t>(qBlue(pixel)));
      out.push_back(static_cast<uint8_t>(qGreen(pixel)));
      out.push_back(static_cast<uint8_t>(qRed(pixel)));
    }
    out.resize(out.size() + (stride - width * 3), 0);
  }
  return out;
}

std::vector<TFrameRecord> SplitRecords(const std::vector<uint8_t>& recording) {
  std::vector<TFrameRecord> records;
  size_t at = 0;
  while (at < recording.size()) {
    if (recording.size() - at < kRecordHeaderSize) throw std::runtime_error("cut-short record header");
    uint8_t head[kRecordHeaderSize];
    std::memcpy(head, recording.data() + at, kRecordHeaderSize);
    at += kRecordHeaderSize;
    TFrameRecord record{ParseRecordHeader(head), {}};
    const size_t size = static_cast<size_t>(record.Header.Size);
    // Checked before the copy, so a payload that runs past the end throws instead of being read.
    if (recording.size() - at < size) throw std::runtime_error("cut-short record payload");
    record.Payload.assign(recording.begin() + static_cast<std::ptrdiff_t>(at),
                          recording.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
    records.push_back(std::move(record));
  }
  return records;
}

bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return false;
  const QImage left = a.convertToFormat(QImage::Format_RGB32);
  const QImage right = b.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < left.height(); ++y)
    for (int x = 0; x < left.width(); ++x)
      if ((left.pixel(x, y) & 0xffffff) != (right.pixel(x, y) & 0xffffff)) return false;
  return true;
}

}  // namespace tvr::test
