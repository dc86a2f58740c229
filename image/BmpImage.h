#pragma once
// Turning decoded BMP bytes into a displayable image.

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace tvr {

class EBmpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads the bytes of a BMP file (14-byte file header first) with Qt's reader,
// after CheckBmpHeaders (core/BmpCheck.h) has passed them. Empty input gives
// a null QImage. Anything that is not a well-formed BMP file whose pixels are
// all present throws EBmpError with the reason; with cutShort (the image of
// a key frame whose zlib stream was cut short) the rows the file holds are
// shown and the missing ones are black. Run-length data is expanded by our
// own walker (core/BmpRle.h), bit-field and 16-bit pixels by ours too
// (image/BmpFields.h). Colour-table images come back with a full table:
// indices past the file's table are opaque black.
QImage LoadBmpImage(const uint8_t* data, size_t size, bool cutShort = false);

}  // namespace tvr
