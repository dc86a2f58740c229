#pragma once
// The three voice formats the output device can be opened with, and the
// 50-byte format block that describes one of them to the device (the layout
// of a WAV file's "fmt " chunk: tag, channels, rate, bytes per second, block
// align, bits per sample, extra size, extra bytes; little-endian).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace tvr {

enum class TSelectCodec { PCM, ADPCM, GSM610 };

inline constexpr std::size_t kWaveFormatBlockSize = 50;
inline constexpr std::size_t kWaveFormatHeadSize = 18;  // the fields before the extra bytes
using TWaveFormatBlock = std::array<uint8_t, kWaveFormatBlockSize>;

enum : uint16_t {
  kWaveFormatPcm = 1,
  kWaveFormatAdpcm = 2,
  kWaveFormatGsm610 = 49,
};

struct TWaveFormat {
  uint16_t FormatTag = 0;
  uint16_t Channels = 0;
  uint32_t SamplesPerSec = 0;
  uint32_t AvgBytesPerSec = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  std::vector<uint8_t> Extra;  // the extra bytes, as many as the extra size says

  bool operator==(const TWaveFormat&) const = default;
};

// The format of the table for a codec: mono, 8000 samples per second.
TWaveFormat VoiceFormat(TSelectCodec codec);

// The format written into a zeroed 50-byte block; bytes after the extra
// bytes stay zero and are not part of it.
TWaveFormatBlock BuildWaveFormatBlock(const TWaveFormat& format);

// Reads a format block back; empty when its extra size runs past the block.
std::optional<TWaveFormat> ParseWaveFormatBlock(const TWaveFormatBlock& block);

// Samples one block of the format decodes to (0 for a format we cannot play).
int SamplesPerBlock(const TWaveFormat& format);

}  // namespace tvr
