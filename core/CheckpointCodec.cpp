#include "core/CheckpointCodec.h"

#include <zstd.h>

#include <stdexcept>

namespace tvr {

namespace {
// Faster levels pack screens hardly worse; higher ones cost the builder time
// for a few per cent.
constexpr int kLevel = 1;
}  // namespace

std::vector<uint8_t> PackPicture(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  std::vector<uint8_t> packed(ZSTD_compressBound(size));
  const size_t n = ZSTD_compress(packed.data(), packed.size(), data, size, kLevel);
  if (ZSTD_isError(n)) throw std::runtime_error(std::string("cannot pack a picture: ") + ZSTD_getErrorName(n));
  packed.resize(n);
  packed.shrink_to_fit();  // the budget counts what is held
  return packed;
}

std::vector<uint8_t> UnpackPicture(const std::vector<uint8_t>& packed, size_t size) {
  std::vector<uint8_t> picture(size);
  if (size == 0) return picture;
  const size_t n = ZSTD_decompress(picture.data(), size, packed.data(), packed.size());
  if (ZSTD_isError(n) || n != size) throw std::runtime_error("a packed picture does not unpack");
  return picture;
}

}  // namespace tvr
