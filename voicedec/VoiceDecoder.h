#pragma once
// Decodes voice blocks (GSM 6.10, Microsoft ADPCM or 8-bit PCM, mono 8000 Hz)
// to 16-bit samples with libavcodec. The decoder keeps its state from one call
// to the next, so a run of payloads decodes as one continuous stream. Only
// whole blocks are decoded; bytes after the last whole block of a payload are
// dropped.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "voicedec/WaveFormat.h"

namespace tvr {

class EVoiceFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TVoiceDecodeResult {
  std::size_t Blocks = 0;        // whole blocks decoded
  std::size_t DroppedBytes = 0;  // bytes after the last whole block
  std::size_t FailedBlocks = 0;  // blocks the codec refused; they play as silence
};

class TVoiceDecoder {
 public:
  // Throws EVoiceFormatError for a format that is not one of the voice
  // formats, or when libavcodec has no decoder for it.
  explicit TVoiceDecoder(const TWaveFormat& format);
  ~TVoiceDecoder();
  TVoiceDecoder(const TVoiceDecoder&) = delete;
  TVoiceDecoder& operator=(const TVoiceDecoder&) = delete;

  // Appends the samples of data's whole blocks to out.
  TVoiceDecodeResult Decode(const uint8_t* data, std::size_t size, std::vector<int16_t>& out);

  std::size_t BlockAlign() const { return FBlockAlign; }
  std::size_t SamplesPerBlock() const { return FSamplesPerBlock; }

 private:
  struct TCodec;
  bool DecodeBlock(const uint8_t* block, std::size_t size, std::vector<int16_t>& out);

  std::unique_ptr<TCodec> FCodec;
  std::size_t FBlockAlign = 0;
  std::size_t FSamplesPerBlock = 0;
  std::vector<uint8_t> FPacket;  // one block with the zero padding libavcodec reads past its end
};

}  // namespace tvr
