#include "image/BmpImage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/BmpCheck.h"
#include "core/BmpRle.h"

namespace tvr {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// The same image as a BMP file Qt's reader takes as it stands: a 40-byte
// header (108 bytes when there is an alpha mask, which Qt reads only from
// there), 4-byte colour table entries. Qt refuses the 12, 52 and 56-byte
// headers, its own run-length decoding is not safe (see BmpRle.h), and it
// complains of every colour past the second in a 1-bit image's table.
std::vector<uint8_t> PlainBmp(const TBmpInfo& info, std::span<const uint32_t> palette, int bits, uint32_t compression,
                              const uint8_t* pixels, int64_t pixelBytes, bool topDown) {
  const bool fields = compression == biBitfields;
  const uint32_t headerSize = fields && info.AlphaMask != 0 ? 108 : 40;
  const int64_t tableBytes = (headerSize == 40 && fields ? 12 : 0) + int64_t(palette.size()) * 4;
  const int64_t offset = kBmpFileHeaderSize + headerSize + tableBytes;
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(offset + pixelBytes));
  out.push_back('B');
  out.push_back('M');
  Put32(out, static_cast<uint32_t>(offset + pixelBytes));
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(offset));

  Put32(out, headerSize);
  Put32(out, static_cast<uint32_t>(info.Width));
  Put32(out, static_cast<uint32_t>(topDown ? -info.Height : info.Height));
  Put16(out, 1);
  Put16(out, static_cast<uint32_t>(bits));
  Put32(out, compression);
  Put32(out, static_cast<uint32_t>(pixelBytes));
  Put32(out, 0);  // pixels per metre, x and y
  Put32(out, 0);
  Put32(out, static_cast<uint32_t>(palette.size()));
  Put32(out, 0);
  if (fields) {
    Put32(out, info.RedMask);
    Put32(out, info.GreenMask);
    Put32(out, info.BlueMask);
  }
  if (headerSize == 108) {
    Put32(out, info.AlphaMask);
    out.resize(out.size() + 4 + 36 + 12);  // colour space, end points, gamma: unused
  }
  for (uint32_t colour : palette) Put32(out, colour & 0x00ffffff);
  out.insert(out.end(), pixels, pixels + pixelBytes);
  return out;
}

// Indices past the colour table get opaque black rather than whatever Qt
// would make of them.
void FillColourTable(QImage& image) {
  const int full = image.format() == QImage::Format_Indexed8 ? 256 : image.depth() == 1 ? 2 : 0;
  if (image.colorCount() >= full) return;
  QList<QRgb> table = image.colorTable();
  table.resize(full, qRgb(0, 0, 0));
  image.setColorTable(table);
}

}  // namespace

QImage LoadBmpImage(const uint8_t* data, size_t size) {
  if (size == 0) return QImage();
  if (size > size_t(INT_MAX)) throw EBmpError("BMP: " + std::to_string(size) + " bytes is too large for an image");
  const TBmpCheck check = CheckBmpHeaders(data, size);
  if (!check.Ok()) throw EBmpError(check.Error);
  const TBmpInfo& info = check.Info;

  std::vector<uint8_t> plain;
  if (info.Compression == biRle4 || info.Compression == biRle8) {
    std::vector<uint8_t> indices;
    const std::string error = WalkBmpRle(data, size, info, &indices);
    if (!error.empty()) throw EBmpError("BMP: " + error);
    // One byte a pixel, rows from the top, padded to 4 bytes.
    const int64_t stride = (int64_t(info.Width) + 3) / 4 * 4;
    std::vector<uint8_t> rows(static_cast<size_t>(stride * info.Height));
    for (int64_t y = 0; y < info.Height; ++y) {
      std::memcpy(rows.data() + y * stride, indices.data() + y * info.Width, static_cast<size_t>(info.Width));
    }
    plain = PlainBmp(info, info.Palette, 8, biRgb, rows.data(), static_cast<int64_t>(rows.size()), true);
  } else if (info.HeaderSize == 12 || info.HeaderSize == 52 || info.HeaderSize == 56 ||
             (info.BitCount == 1 && info.Palette.size() > 2)) {
    const std::span<const uint32_t> palette(
        info.Palette.data(), info.BitCount == 1 ? std::min<size_t>(info.Palette.size(), 2) : info.Palette.size());
    plain = PlainBmp(info, palette, info.BitCount, info.Compression, data + info.PixelOffset, info.PixelBytes,
                     info.TopDown);
  }

  QImage image;
  const bool loaded = plain.empty() ? image.loadFromData(data, static_cast<int>(size), "BMP")
                                    : image.loadFromData(plain.data(), static_cast<int>(plain.size()), "BMP");
  if (!loaded || image.isNull()) throw EBmpError("BMP: the image reader refused the file");
  FillColourTable(image);
  return image;
}

}  // namespace tvr
