#include "voicedec/WaveFormat.h"

#include <algorithm>

namespace tvr {

namespace {
void Put16(TWaveFormatBlock& block, std::size_t at, uint16_t value) {
  block[at] = uint8_t(value);
  block[at + 1] = uint8_t(value >> 8);
}
void Put32(TWaveFormatBlock& block, std::size_t at, uint32_t value) {
  Put16(block, at, uint16_t(value));
  Put16(block, at + 2, uint16_t(value >> 16));
}
uint16_t Get16(const TWaveFormatBlock& block, std::size_t at) { return uint16_t(block[at] | block[at + 1] << 8); }
uint32_t Get32(const TWaveFormatBlock& block, std::size_t at) {
  return uint32_t(Get16(block, at)) | uint32_t(Get16(block, at + 2)) << 16;
}
void Append16(std::vector<uint8_t>& bytes, int value) {
  bytes.push_back(uint8_t(value));
  bytes.push_back(uint8_t(unsigned(value) >> 8));
}
}  // namespace

TWaveFormat VoiceFormat(TSelectCodec codec) {
  TWaveFormat format;
  format.Channels = 1;
  format.SamplesPerSec = 8000;
  switch (codec) {
    case TSelectCodec::PCM:
      format.FormatTag = kWaveFormatPcm;
      format.AvgBytesPerSec = 8000;
      format.BlockAlign = 1;
      format.BitsPerSample = 8;
      break;
    case TSelectCodec::ADPCM: {
      format.FormatTag = kWaveFormatAdpcm;
      format.AvgBytesPerSec = 4096;
      format.BlockAlign = 256;
      format.BitsPerSample = 4;
      static constexpr int kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                  {240, 0}, {460, -208}, {392, -232}};
      Append16(format.Extra, 500);  // samples per block
      Append16(format.Extra, 7);    // coefficient pairs
      for (const auto& pair : kCoefficients) {
        Append16(format.Extra, pair[0]);
        Append16(format.Extra, pair[1]);
      }
      break;
    }
    case TSelectCodec::GSM610:
      format.FormatTag = kWaveFormatGsm610;
      format.AvgBytesPerSec = 1625;
      format.BlockAlign = 65;
      format.BitsPerSample = 0;
      Append16(format.Extra, 320);  // samples per block
      break;
  }
  return format;
}

TWaveFormatBlock BuildWaveFormatBlock(const TWaveFormat& format) {
  TWaveFormatBlock block{};
  Put16(block, 0, format.FormatTag);
  Put16(block, 2, format.Channels);
  Put32(block, 4, format.SamplesPerSec);
  Put32(block, 8, format.AvgBytesPerSec);
  Put16(block, 12, format.BlockAlign);
  Put16(block, 14, format.BitsPerSample);
  const std::size_t extra = std::min(format.Extra.size(), kWaveFormatBlockSize - kWaveFormatHeadSize);
  Put16(block, 16, uint16_t(extra));
  for (std::size_t i = 0; i < extra; ++i) block[kWaveFormatHeadSize + i] = format.Extra[i];
  return block;
}

std::optional<TWaveFormat> ParseWaveFormatBlock(const TWaveFormatBlock& block) {
  TWaveFormat format;
  format.FormatTag = Get16(block, 0);
  format.Channels = Get16(block, 2);
  format.SamplesPerSec = Get32(block, 4);
  format.AvgBytesPerSec = Get32(block, 8);
  format.BlockAlign = Get16(block, 12);
  format.BitsPerSample = Get16(block, 14);
  // A plain PCM format has no extra size field; whatever is there is ignored.
  if (format.FormatTag == kWaveFormatPcm) return format;
  const std::size_t extra = Get16(block, 16);
  if (extra > kWaveFormatBlockSize - kWaveFormatHeadSize) return std::nullopt;
  format.Extra.assign(block.begin() + kWaveFormatHeadSize, block.begin() + kWaveFormatHeadSize + extra);
  return format;
}

int SamplesPerBlock(const TWaveFormat& format) {
  if (format.Channels != 1 || format.BlockAlign == 0) return 0;
  switch (format.FormatTag) {
    case kWaveFormatPcm:
      return format.BitsPerSample == 8 && format.BlockAlign == 1 ? 1 : 0;
    case kWaveFormatAdpcm:
      // A 7-byte block head carries two samples, each further byte two more.
      return format.BitsPerSample == 4 && format.BlockAlign > 7 ? (format.BlockAlign - 7) * 2 + 2 : 0;
    case kWaveFormatGsm610:
      return format.BlockAlign == 65 ? 320 : 0;
  }
  return 0;
}

}  // namespace tvr
