#pragma once
// The pixels of a decoded BMP file without Qt: every layout the display
// shows, in the colours the display's loader (LoadBmpImage, image/) gives
// them, a pixel or a row at a time, without making the whole picture first.
// A thumbnail reads every row once while it scales, and judges a picture
// from a few thousand pixels.
//
// Colour-table indices past the file's table are opaque black; bit fields
// are widened so that a channel's largest value is 255; the rows of a cut
// short image that its file does not hold are opaque black.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/BmpChannel.h"
#include "core/BmpCheck.h"

namespace tvr {

class EPixelsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TBmpPixels {
 public:
  // Reads the headers of the size bytes at data, which must outlive this,
  // and walks run-length data. Throws EPixelsError, in the words of the
  // display's loader, for what the display does not show (BmpShowError);
  // cutShort: the image of a key frame whose zlib stream was cut short.
  TBmpPixels(const uint8_t* data, size_t size, bool cutShort = false);

  // The headers as read (CheckBmpHeaders).
  const TBmpInfo& Info() const { return FInfo; }
  int Width() const { return FInfo.Width; }
  int Height() const { return FInfo.Height; }
  // Pixels carry alpha: 16 and 32-bit bit fields with an alpha mask, and
  // 32-bit pixels whose long header names their fourth byte alpha.
  bool Alpha() const { return FAlpha.Bits > 0 || FAlphaByte; }

  // 0xAARRGGBB of the pixel at x, y (from the top left), not premultiplied.
  uint32_t Pixel(int x, int y) const;
  // Picture row y (from the top) into out, Width() pixels.
  void Row(int y, uint32_t* out) const;

 private:
  uint32_t FieldPixel(uint32_t value) const;
  // The file's bytes of picture row y; null for a row the file does not hold.
  const uint8_t* FileRow(int y) const;

  const uint8_t* FData;
  TBmpInfo FInfo;
  int64_t FPresentRows = 0;          // rows held, counted in file order
  bool FFields = false;              // 16-bit, or 32-bit bit fields
  bool FAlphaByte = false;           // 32-bit BI_RGB whose fourth byte is alpha
  std::array<uint32_t, 256> FTable;  // the colour table, black past its end
  std::vector<uint8_t> FIndices;     // run-length images: an index a pixel, rows from the top
  TBmpChannel FRed, FGreen, FBlue, FAlpha;
};

}  // namespace tvr
