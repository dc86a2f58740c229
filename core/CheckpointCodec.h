#pragma once
// How checkpoint pictures are held in memory. Zstandard at level 1: on 1080p
// screenshots it packs a picture some 2.6 times smaller than LZ4 and 1.6
// times smaller than zlib level 1, and unpacks it several times faster than
// zlib; the memory budget then holds that many more checkpoints, which
// shortens the run of deltas a seek applies far more than LZ4's faster
// unpacking would save (bench/results.md has the measurement).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvr {

std::vector<uint8_t> PackPicture(const uint8_t* data, size_t size);
inline std::vector<uint8_t> PackPicture(const std::vector<uint8_t>& picture) {
  return PackPicture(picture.data(), picture.size());
}
// size is the picture's size before packing. Throws std::runtime_error when
// packed is not what PackPicture made of that many bytes.
std::vector<uint8_t> UnpackPicture(const std::vector<uint8_t>& packed, size_t size);

}  // namespace tvr
