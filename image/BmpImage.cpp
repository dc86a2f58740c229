#include "image/BmpImage.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/BmpCheck.h"
#include "core/BmpRle.h"
#include "core/LittleEndian.h"
#include "image/BmpFields.h"

namespace tvr {
namespace {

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
  AppendLE32(out, static_cast<uint32_t>(offset + pixelBytes));
  AppendLE32(out, 0);
  AppendLE32(out, static_cast<uint32_t>(offset));

  AppendLE32(out, headerSize);
  AppendLE32(out, static_cast<uint32_t>(info.Width));
  AppendLE32(out, static_cast<uint32_t>(topDown ? -info.Height : info.Height));
  AppendLE16(out, 1);
  AppendLE16(out, static_cast<uint16_t>(bits));
  AppendLE32(out, compression);
  AppendLE32(out, static_cast<uint32_t>(pixelBytes));
  AppendLE32(out, 0);  // pixels per metre, x and y
  AppendLE32(out, 0);
  AppendLE32(out, static_cast<uint32_t>(palette.size()));
  AppendLE32(out, 0);
  if (fields) {
    AppendLE32(out, info.RedMask);
    AppendLE32(out, info.GreenMask);
    AppendLE32(out, info.BlueMask);
  }
  if (headerSize == 108) {
    AppendLE32(out, info.AlphaMask);
    out.resize(out.size() + 4 + 36 + 12);  // colour space, end points, gamma: unused
  }
  for (uint32_t colour : palette) AppendLE32(out, colour & 0x00ffffff);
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

namespace {

// Row r of the file holds picture row r when stored top-down, else the row
// counted from the bottom.
int PictureRow(const TBmpInfo& info, int64_t fileRow) {
  return static_cast<int>(info.TopDown ? fileRow : int64_t(info.Height) - 1 - fileRow);
}

QImage LoadFieldPixels(const uint8_t* data, const TBmpInfo& info) {
  const TFieldPixels fields(info);
  QImage image(info.Width, info.Height, fields.Format());
  if (image.isNull())
    throw EBmpError("BMP: no memory for a " + std::to_string(info.Width) + " x " + std::to_string(info.Height) +
                    " picture");
  for (int64_t row = 0; row < info.Height; ++row) {
    fields.ConvertRow(data + info.PixelOffset + row * info.RowStride,
                      reinterpret_cast<QRgb*>(image.scanLine(PictureRow(info, row))), info.Width);
  }
  return image;
}

// An image whose last rows are missing: the rows that are there, and black
// where the file ends, as image viewers show a file cut short.
QImage LoadCutShort(const uint8_t* data, size_t size, const TBmpInfo& info) {
  std::vector<uint8_t> whole(data, data + size);
  whole.resize(static_cast<size_t>(info.PixelOffset + info.PixelBytes), 0);
  QImage image = LoadBmpImage(whole.data(), whole.size());
  const int64_t presentRows = info.PresentPixelBytes / info.RowStride;
  if (presentRows >= info.Height) return image;
  // Black needs no colour table entry.
  if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
    image = image.convertToFormat(QImage::Format_RGB32);
  }
  for (int64_t row = presentRows; row < info.Height; ++row) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(PictureRow(info, row)));
    std::fill(line, line + info.Width, qRgb(0, 0, 0));
  }
  return image;
}

}  // namespace

QImage LoadBmpImage(const uint8_t* data, size_t size, bool cutShort) {
  if (size == 0) return QImage();
  if (size > size_t(INT_MAX)) throw EBmpError("BMP: " + std::to_string(size) + " bytes is too large for an image");
  const TBmpCheck check = CheckBmpHeaders(data, size, cutShort ? TPixelData::MayEndEarly : TPixelData::Whole);
  if (!check.Ok()) throw EBmpError(check.Error);
  const TBmpInfo& info = check.Info;
  if (info.PixelsCutShort()) return LoadCutShort(data, size, info);
  // Our own conversion: Qt's reader shifts narrow channels, so white would
  // show as light grey.
  if (TFieldPixels::Handles(info)) return LoadFieldPixels(data, info);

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
