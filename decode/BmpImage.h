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

// Loads the bytes of a BMP file (14-byte file header first). Empty input gives
// a null QImage. Anything that is not a well-formed BMP file whose pixels are
// all present throws EBmpError with the reason.
QImage LoadBmpImage(const uint8_t* data, size_t size);

}  // namespace tvr
