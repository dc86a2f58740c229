#pragma once
// How checkpoint pictures are held in memory. Zstandard at level 1: on
// 1920 x 1080 screens it packs a picture 2.6 to 4 times smaller than LZ4 and
// some 1.7 times smaller than zlib level 1, and unpacks it about as fast as
// LZ4 and five times faster than zlib. The memory budget then holds that
// many more checkpoints, so a seek applies fewer deltas (bench/results.md,
// "Checkpoint codec").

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
