/*
 * Checks a BMP once in the constructor, then gives out its pixels on demand as 0xAARRGGBB words.
 * Run-length images are expanded up front into one index a pixel; the others stay in the caller's
 * bytes, and FileRow finds the row at each read. Row converts plain 24 and 32-bit rows whole and
 * otherwise goes through Pixel, so both must agree on every layout. Coordinates are not checked
 * against the picture: x and y must lie inside it.
 */
#include "pixels/BmpPixels.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "core/BmpRle.h"
#include "core/LittleEndian.h"
#include "pixels/OpaqueRows.h"

namespace tvr {

TBmpPixels::TBmpPixels(const uint8_t* data, size_t size, bool cutShort) : FData(data) {
  // The display's loader refuses the same files in the same words
  // (BmpShowError): the headers, then the run-length data.
  if (size == 0) throw EPixelsError("BMP: no image");
  if (size > size_t(INT_MAX)) throw EPixelsError("BMP: " + std::to_string(size) + " bytes is too large for an image");
  TBmpCheck check = CheckBmpHeaders(data, size, cutShort ? TPixelData::MayEndEarly : TPixelData::Whole);
  if (!check.Ok()) throw EPixelsError(check.Error);
  FInfo = std::move(check.Info);
  if (FInfo.Compression == biRle4 || FInfo.Compression == biRle8) {
    // FPresentRows stays 0 for these images: a filled FIndices is what sends Pixel and Row past
    // FileRow.
    const std::string error = WalkBmpRle(data, size, FInfo, &FIndices);
    if (!error.empty()) throw EPixelsError("BMP: " + error);
  } else {
    // Whole rows only: with 1000 bytes present and a stride of 300 this gives 3, and the last 100
    // bytes count as absent.
    FPresentRows = FInfo.PresentPixelBytes / FInfo.RowStride;
  }
  // Filled to 256 entries before the file's colours go in, so an 8-bit index needs no range check
  // when it is looked up.
  FTable.fill(0xff000000u);
  const size_t entries = FInfo.BitCount == 1 ? std::min<size_t>(FInfo.Palette.size(), 2) : FInfo.Palette.size();
  std::copy_n(FInfo.Palette.begin(), std::min<size_t>(entries, FTable.size()), FTable.begin());
  FFields = FInfo.BitCount == 16 || (FInfo.BitCount == 32 && FInfo.Compression == biBitfields);
  // The display's reader takes the fourth byte of a 32-bit BI_RGB pixel for
  // alpha when a 108 or 124-byte header names exactly that byte as alpha.
  FAlphaByte = FInfo.BitCount == 32 && FInfo.Compression == biRgb && FInfo.HeaderSize >= 108 &&
               ReadLE32(data + kBmpFileHeaderSize + 52) == 0xff000000u;
  if (FFields) {
    FRed = TBmpChannel::Of(FInfo.RedMask);
    FGreen = TBmpChannel::Of(FInfo.GreenMask);
    FBlue = TBmpChannel::Of(FInfo.BlueMask);
    FAlpha = TBmpChannel::Of(FInfo.AlphaMask);
  }
}

uint32_t TBmpPixels::FieldPixel(uint32_t value) const {
  const uint32_t alpha = FAlpha.Bits > 0 ? FAlpha.Level(value) : 255;
  return alpha << 24 | uint32_t(FRed.Level(value)) << 16 | uint32_t(FGreen.Level(value)) << 8 | FBlue.Level(value);
}

const uint8_t* TBmpPixels::FileRow(int y) const {
  // Rows are usually stored bottom up: in a picture 10 high, row 0 is file row 9. If the file
  // holds only 4 rows, those are picture rows 6 to 9, and the top is what is missing.
  const int64_t fileRow = FInfo.TopDown ? y : int64_t(FInfo.Height) - 1 - y;
  if (fileRow >= FPresentRows) return nullptr;
  return FData + FInfo.PixelOffset + fileRow * FInfo.RowStride;
}

uint32_t TBmpPixels::Pixel(int x, int y) const {
  if (!FIndices.empty()) return FTable[FIndices[size_t(y) * size_t(FInfo.Width) + size_t(x)]];
  const uint8_t* row = FileRow(y);
  if (row == nullptr) return 0xff000000u;
  switch (FInfo.BitCount) {
    case 1:
      // The leftmost pixel is the highest bit: x = 10 takes byte 1, shifted right by 5.
      return FTable[(row[x >> 3] >> (7 - (x & 7))) & 1];
    case 4:
      // An even x is the high half of its byte, an odd x the low half.
      return FTable[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0f];
    case 8:
      return FTable[row[x]];
    case 16:
      return FieldPixel(ReadLE16(row + 2 * int64_t(x)));
    case 24: {
      const uint8_t* p = row + 3 * int64_t(x);
      return 0xff000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    default: {  // 32
      const uint8_t* p = row + 4 * int64_t(x);
      if (FFields) return FieldPixel(ReadLE32(p));
      return (FAlphaByte ? uint32_t(p[3]) << 24 : 0xff000000u) | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
  }
}

void TBmpPixels::Row(int y, uint32_t* out) const {
  const int width = FInfo.Width;
  // Null here can also mean a run-length image, so the test below looks at FIndices again before
  // painting the row black.
  const uint8_t* src = FIndices.empty() ? FileRow(y) : nullptr;
  if (FIndices.empty() && src == nullptr) {
    std::fill(out, out + width, 0xff000000u);
    return;
  }
  if (src != nullptr && FInfo.BitCount == 24) {
    // A 1080p picture's rows are most of a thumbnail's work after inflating.
    Bgr24RowToArgb(src, out, width);
    return;
  }
  if (src != nullptr && FInfo.BitCount == 32 && !FFields && !FAlphaByte) {
    Bgrx32RowToArgb(src, out, width);
    return;
  }
  for (int x = 0; x < width; ++x) out[x] = Pixel(x, y);
}

}  // namespace tvr
