#pragma once
// Validation of decoded BMP bytes before anything is allocated for them: the
// headers must describe an image whose pixels are all present in the bytes we
// hold, in a form a screen recorder writes. Qt's reader trusts the headers
// (it allocates 5000 x 5000 pixels for a 118-byte file and leaves the missing
// ones uninitialised), so the display never sees bytes that fail here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvr {

// Neither side of an image may exceed this; 16K screens are the largest made.
inline constexpr int32_t kMaxBmpDimension = 16384;
// Nor may its area: Qt refuses images over 128 MiB, and it holds 16, 24 and
// 32-bit images at 4 bytes a pixel. 8K (7680 x 4320) fits.
inline constexpr int64_t kMaxBmpPixels = int64_t(8192) * 4096;

inline constexpr int64_t kBmpFileHeaderSize = 14;
inline constexpr int kMaxBmpPaletteEntries = 256;

enum : uint32_t { biRgb = 0, biRle8 = 1, biRle4 = 2, biBitfields = 3 };

struct TBmpInfo {
  int32_t Width = 0;
  int32_t Height = 0;    // number of rows, always positive
  bool TopDown = false;  // the first row in the data is the top one (negative height)
  int BitCount = 0;      // 1, 4, 8, 16, 24 or 32
  uint32_t Compression = biRgb;
  uint32_t HeaderSize = 0;  // info header: 12, 40, 52, 56, 108 or 124
  // Channel masks of 16 and 32-bit images (the defaults for biRgb).
  uint32_t RedMask = 0, GreenMask = 0, BlueMask = 0, AlphaMask = 0;
  std::vector<uint32_t> Palette;  // 0xffRRGGBB, as many entries as the file holds
  int64_t PaletteOffset = 0;      // where the colour table starts
  int PaletteEntrySize = 4;       // 3 with the 12-byte header
  int64_t PixelOffset = 0;        // where the pixel data starts
  int64_t RowStride = 0;          // bytes of one uncompressed row, padded to 4
  int64_t PixelBytes = 0;         // bytes of pixel data the image uses
  // Of those, the bytes the file holds: fewer only for an image let end
  // early (TPixelData::MayEndEarly).
  int64_t PresentPixelBytes = 0;
  bool PixelsCutShort() const { return PresentPixelBytes < PixelBytes; }
};

struct TBmpCheck {
  std::string Error;  // empty when the bytes are a usable BMP file
  TBmpInfo Info;      // valid when Error is empty
  bool Ok() const { return Error.empty(); }
};

// Whether the pixel rows must all be there. An image inflated from a zlib
// stream that was cut short may end early: its headers are checked all the
// same, and the rows past the end are for the reader to show as missing.
enum class TPixelData { Whole, MayEndEarly };

// Checks the headers, the colour table, the offsets and, for uncompressed
// images, that every row is present (unless let end early). Run-length data
// is not walked.
TBmpCheck CheckBmpHeaders(const uint8_t* data, size_t size, TPixelData pixels = TPixelData::Whole);

// The most bytes a BMP file with these headers can use (info from a check
// that passed): its headers and every pixel row; for run-length data, four
// bytes a pixel and a row end for each row, more than any encoding of the
// picture needs. Bytes past it are never read.
int64_t BmpUsableLength(const TBmpInfo& info);

// CheckBmpHeaders, and for RLE4/RLE8 images a walk of the run-length data.
TBmpCheck CheckBmp(const uint8_t* data, size_t size, TPixelData pixels = TPixelData::Whole);

// What keeps the display from showing a decoded image, in the words the
// display's loader (LoadBmpImage, image/) uses, or an empty string when it can
// be shown: the checks above, on the image padded with black rows when it was
// cut short and is let end early. Judges without making the picture, for
// whoever only needs the verdict.
std::string BmpShowError(const uint8_t* data, size_t size, bool cutShort);

}  // namespace tvr
