/*
 * Holds the parameters of the three voice codecs and converts a format to and from its fixed
 * 50-byte little-endian block. VoiceFormat fills in the fields and extra bytes,
 * BuildWaveFormatBlock lays them out, and ParseWaveFormatBlock reads them from the same offsets,
 * so a change of layout must be made in both. SamplesPerBlock works from the fields alone, without
 * looking at the extra bytes.
 */
#include "voicedec/WaveFormat.h"

#include <algorithm>

#include "core/LittleEndian.h"

namespace tvr {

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
      // 8000 samples per second at 500 per 256-byte block: 8000 * 256 / 500 = 4096.
      format.AvgBytesPerSec = 4096;
      format.BlockAlign = 256;
      format.BitsPerSample = 4;
      static constexpr int kCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0},     {192, 64},
                                                  {240, 0}, {460, -208}, {392, -232}};
      // Two 16-bit counts and seven pairs make 4 + 28 = 32 extra bytes, which with the 18-byte
      // head fill the 50-byte block exactly.
      AppendLE16(format.Extra, 500);  // samples per block
      AppendLE16(format.Extra, 7);    // coefficient pairs
      for (const auto& pair : kCoefficients) {
        AppendLE16(format.Extra, pair[0]);
        AppendLE16(format.Extra, pair[1]);
      }
      break;
    }
    case TSelectCodec::GSM610:
      format.FormatTag = kWaveFormatGsm610;
      // 8000 * 65 / 320 = 1625.
      format.AvgBytesPerSec = 1625;
      format.BlockAlign = 65;
      format.BitsPerSample = 0;
      AppendLE16(format.Extra, 320);  // samples per block
      break;
  }
  return format;
}

TWaveFormatBlock BuildWaveFormatBlock(const TWaveFormat& format) {
  TWaveFormatBlock block{};
  WriteLE16(block.data(), format.FormatTag);
  WriteLE16(block.data() + 2, format.Channels);
  WriteLE32(block.data() + 4, format.SamplesPerSec);
  WriteLE32(block.data() + 8, format.AvgBytesPerSec);
  WriteLE16(block.data() + 12, format.BlockAlign);
  WriteLE16(block.data() + 14, format.BitsPerSample);
  // At most 32 extra bytes fit. The size field gets the shortened count, so the block never claims
  // more than it holds.
  const std::size_t extra = std::min(format.Extra.size(), kWaveFormatBlockSize - kWaveFormatHeadSize);
  WriteLE16(block.data() + 16, uint16_t(extra));
  for (std::size_t i = 0; i < extra; ++i) block[kWaveFormatHeadSize + i] = format.Extra[i];
  return block;
}

std::optional<TWaveFormat> ParseWaveFormatBlock(const TWaveFormatBlock& block) {
  TWaveFormat format;
  format.FormatTag = ReadLE16(block.data());
  format.Channels = ReadLE16(block.data() + 2);
  format.SamplesPerSec = ReadLE32(block.data() + 4);
  format.AvgBytesPerSec = ReadLE32(block.data() + 8);
  format.BlockAlign = ReadLE16(block.data() + 12);
  format.BitsPerSample = ReadLE16(block.data() + 14);
  // A plain PCM format has no extra size field; whatever is there is ignored.
  if (format.FormatTag == kWaveFormatPcm) return format;
  const std::size_t extra = ReadLE16(block.data() + 16);
  // Must come before the copy, which would otherwise read past the block's end.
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
