#pragma once
// GSM 6.10 voice in the framing recordings carry: 65-byte blocks, each 320
// samples (40 ms) of 8000 Hz mono.

#include <cstdint>
#include <vector>

namespace tvr {

inline constexpr int kGsmBlockBytes = 65;
inline constexpr int kGsmBlockSamples = 320;

// Encodes the samples, the last block padded with silence. Throws
// std::runtime_error when no GSM 6.10 encoder is available.
std::vector<uint8_t> EncodeGsm610(const std::vector<int16_t>& samples);

}  // namespace tvr
