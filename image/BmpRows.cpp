#include "image/BmpRows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/LittleEndian.h"
#include "image/BmpFields.h"
#include "image/BmpImage.h"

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

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a shuffle: each 3-byte pixel spread to 4 bytes and made
// opaque. Key frames turn every row of the screen, so this is most of their
// cost after inflating. Reads 16 bytes for 12, so it stops 6 pixels short of
// the row's end and leaves those to the word loop.
__attribute__((target("ssse3"))) int Rgb24RowSsse3(const uint8_t* src, QRgb* out, int width) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  int x = 0;
  for (; x + 6 <= width; x += 4, src += 12) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(in, spread), opaque));
  }
  return x;
}

bool HaveSsse3() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return have;
}
#endif

void ConvertRow(TDirect layout, const uint8_t* src, uint8_t* dst, int width) {
  switch (layout) {
    case TDirect::Fields:  // converted by ConvertBmpRows, which holds the masks
      break;
    case TDirect::Rgb24: {
      auto* out = reinterpret_cast<QRgb*>(dst);
      int x = 0;
#if defined(__x86_64__) || defined(__i386__)
      if (HaveSsse3()) {
        x = Rgb24RowSsse3(src, out, width);
        src += int64_t(x) * 3;
      }
#endif
      if constexpr (std::endian::native == std::endian::little) {
        // Four pixels from three words: twice as fast as byte by byte, and
        // 24-bit rows are what a typing session changes most.
        for (; x + 4 <= width; x += 4, src += 12) {
          uint32_t w0, w1, w2;
          std::memcpy(&w0, src, 4);
          std::memcpy(&w1, src + 4, 4);
          std::memcpy(&w2, src + 8, 4);
          out[x] = 0xff000000u | w0;
          out[x + 1] = 0xff000000u | (w0 >> 24) | (w1 << 8);
          out[x + 2] = 0xff000000u | (w1 >> 16) | (w2 << 16);
          out[x + 3] = 0xff000000u | (w2 >> 8);
        }
      }
      for (; x < width; ++x, src += 3) {
        out[x] = 0xff000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
      }
      break;
    }
    case TDirect::Rgb32: {
      auto* out = reinterpret_cast<QRgb*>(dst);
      for (int x = 0; x < width; ++x, src += 4) {
        out[x] = 0xff000000u | (uint32_t(src[2]) << 16) | (uint32_t(src[1]) << 8) | src[0];
      }
      break;
    }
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
