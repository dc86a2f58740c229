#include "core/CheckpointCodec.h"

#include <zstd.h>

#include <memory>
#include <stdexcept>

namespace tvr {

namespace {
// Faster levels pack screens hardly worse; higher ones cost the builder time
// for a few per cent.
constexpr int kLevel = 1;
}  // namespace

std::vector<uint8_t> PackPicture(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  // Room for the worst case, left unwritten: only the pages zstd fills are
  // ever resident, so packing a screen costs what it packs to, not another
  // copy of the picture. What is kept is copied out at its own size (the
  // budget counts what is held).
  const size_t bound = ZSTD_compressBound(size);
  const auto room = std::make_unique_for_overwrite<uint8_t[]>(bound);
  const size_t n = ZSTD_compress(room.get(), bound, data, size, kLevel);
  if (ZSTD_isError(n)) throw std::runtime_error(std::string("cannot pack a picture: ") + ZSTD_getErrorName(n));
  return std::vector<uint8_t>(room.get(), room.get() + n);
}

std::vector<uint8_t> UnpackPicture(const std::vector<uint8_t>& packed, size_t size) {
  std::vector<uint8_t> picture(size);
  if (size == 0) return picture;
  const size_t n = ZSTD_decompress(picture.data(), size, packed.data(), packed.size());
  if (ZSTD_isError(n) || n != size) throw std::runtime_error("a packed picture does not unpack");
  return picture;
}

}  // namespace tvr
