#include "image/BmpRows.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/LittleEndian.h"
#include "image/BmpFields.h"
#include "image/BmpImage.h"
#include "pixels/OpaqueRows.h"

namespace tvr {
namespace {

// Row r of the file holds picture row r when stored top-down, else the row
// counted from the bottom.
int64_t FileRow(const TBmpInfo& info, int pictureRow) {
  return info.TopDown ? pictureRow : int64_t(info.Height) - 1 - pictureRow;
}

enum class TDirect { None, Rgb24, Rgb32, Index8, Index4, Fields };

// The layouts whose rows we turn into pixels ourselves: the ones a screen
// recorder writes. Qt's reader gives opaque RGB32 for 24 and 32-bit BI_RGB
// (the fourth byte is ignored) and one byte a pixel, as stored, for 4 and
// 8-bit indices. 1-bit images are left to Qt: it may swap the two colours.
TDirect DirectLayout(const TBmpInfo& info, const QImage& picture) {
  if (TFieldPixels::Handles(info)) {
    return picture.format() == TFieldPixels(info).Format() ? TDirect::Fields : TDirect::None;
  }
  if (info.Compression != biRgb) return TDirect::None;
  switch (info.BitCount) {
    case 24:
      return picture.format() == QImage::Format_RGB32 ? TDirect::Rgb24 : TDirect::None;
    case 32:
      return picture.format() == QImage::Format_RGB32 && info.AlphaMask == 0 ? TDirect::Rgb32 : TDirect::None;
    case 8:
      return picture.format() == QImage::Format_Indexed8 ? TDirect::Index8 : TDirect::None;
    case 4:
      return picture.format() == QImage::Format_Indexed8 ? TDirect::Index4 : TDirect::None;
  }
  return TDirect::None;
}

void ConvertRow(TDirect layout, const uint8_t* src, uint8_t* dst, int width) {
  switch (layout) {
    case TDirect::Fields:  // converted by ConvertBmpRows, which holds the masks
      break;
    case TDirect::Rgb24:
      // 24-bit rows are what a typing session changes most.
      Bgr24RowToArgb(src, reinterpret_cast<QRgb*>(dst), width);
      break;
    case TDirect::Rgb32:
      Bgrx32RowToArgb(src, reinterpret_cast<QRgb*>(dst), width);
      break;
    case TDirect::Index8:
      std::memcpy(dst, src, static_cast<size_t>(width));
      break;
    case TDirect::Index4:
      for (int x = 0; x + 1 < width; x += 2, ++src) {
        dst[x] = *src >> 4;
        dst[x + 1] = *src & 0x0f;
      }
      if (width & 1) dst[width - 1] = *src >> 4;
      break;
    case TDirect::None:
      break;
  }
}

// The rows as a file of their own, read by LoadBmpImage: the same headers with
// the height cut to the band, so Qt turns each row into what it gave for the
// whole file.
bool ConvertBand(QImage& picture, const uint8_t* bytes, const TBmpInfo& info, int first, int last) {
  const int rows = last - first;
  const int64_t firstFileRow = std::min(FileRow(info, first), FileRow(info, last - 1));
  const int64_t pixelBytes = info.RowStride * rows;
  std::vector<uint8_t> band(static_cast<size_t>(info.PixelOffset + pixelBytes));
  std::memcpy(band.data(), bytes, static_cast<size_t>(info.PixelOffset));
  std::memcpy(band.data() + info.PixelOffset, bytes + info.PixelOffset + firstFileRow * info.RowStride,
              static_cast<size_t>(pixelBytes));
  WriteLE32(band.data() + 2, static_cast<uint32_t>(band.size()));
  uint8_t* header = band.data() + kBmpFileHeaderSize;
  if (info.HeaderSize == 12) {
    WriteLE16(header + 6, static_cast<uint16_t>(rows));
  } else {
    WriteLE32(header + 8, static_cast<uint32_t>(info.TopDown ? -rows : rows));
    WriteLE32(header + 20, static_cast<uint32_t>(pixelBytes));
  }

  QImage part;
  try {
    part = LoadBmpImage(band.data(), band.size());
  } catch (const EBmpError&) {
    return false;
  }
  if (part.format() != picture.format() || part.width() != picture.width() || part.height() != rows ||
      part.bytesPerLine() != picture.bytesPerLine() || part.colorTable() != picture.colorTable()) {
    return false;
  }
  const auto lineBytes = static_cast<size_t>(picture.bytesPerLine());
  uint8_t* out = picture.bits();  // detaches from a picture still shown elsewhere
  for (int i = 0; i < rows; ++i) {
    std::memcpy(out + int64_t(first + i) * picture.bytesPerLine(), part.constScanLine(i), lineBytes);
  }
  return true;
}

}  // namespace

bool RowsConvertible(const TBmpInfo& info) { return info.Compression != biRle4 && info.Compression != biRle8; }

bool ConvertBmpRows(QImage& picture, const uint8_t* bytes, size_t size, const TBmpInfo& info, int first, int last) {
  if (!RowsConvertible(info) || picture.width() != info.Width || picture.height() != info.Height) return false;
  if (first < 0 || last > info.Height || first > last) return false;
  if (info.PixelOffset + info.PixelBytes > static_cast<int64_t>(size)) return false;
  if (first == last) return true;

  const TDirect layout = DirectLayout(info, picture);
  if (layout == TDirect::None) return ConvertBand(picture, bytes, info, first, last);
  const int64_t lineBytes = picture.bytesPerLine();
  uint8_t* out = picture.bits();  // detaches from a picture still shown elsewhere
  if (layout == TDirect::Fields) {
    const TFieldPixels fields(info);
    for (int y = first; y < last; ++y) {
      fields.ConvertRow(bytes + info.PixelOffset + FileRow(info, y) * info.RowStride,
                        reinterpret_cast<QRgb*>(out + y * lineBytes), info.Width);
    }
    return true;
  }
  for (int y = first; y < last; ++y) {
    ConvertRow(layout, bytes + info.PixelOffset + FileRow(info, y) * info.RowStride, out + y * lineBytes, info.Width);
  }
  return true;
}

QImage LoadBmpRows(const uint8_t* bytes, size_t size, const TBmpInfo& info) {
  if (info.PixelsCutShort() || info.PixelOffset + info.PixelBytes > static_cast<int64_t>(size)) return QImage();
  const bool fields = TFieldPixels::Handles(info);
  const bool trueColour =
      info.Compression == biRgb && (info.BitCount == 24 || (info.BitCount == 32 && info.AlphaMask == 0));
  if (!fields && !trueColour) return QImage();
  QImage picture(info.Width, info.Height, fields ? TFieldPixels(info).Format() : QImage::Format_RGB32);
  if (picture.isNull()) return QImage();
  // Qt's reader takes the resolution from the 40-byte header and the longer
  // ones it reads as they stand; the others reach it rewritten without one.
  if (!fields && info.HeaderSize != 12 && info.HeaderSize != 52 && info.HeaderSize != 56) {
    picture.setDotsPerMeterX(static_cast<int32_t>(ReadLE32(bytes + kBmpFileHeaderSize + 24)));
    picture.setDotsPerMeterY(static_cast<int32_t>(ReadLE32(bytes + kBmpFileHeaderSize + 28)));
  }
  if (!ConvertBmpRows(picture, bytes, size, info, 0, info.Height)) return QImage();
  return picture;
}

}  // namespace tvr
