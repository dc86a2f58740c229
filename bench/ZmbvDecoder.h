#pragma once
// FFmpeg's ZMBV decoder, the outside reference the benchmarks compare with:
// one packet in, one decoded frame out.

#include <cstdint>
#include <vector>

#include "voicedec/LibavPtr.h"

namespace tvr::bench {

class TZmbvDecoder {
 public:
  // Throws std::runtime_error when libavcodec has no ZMBV decoder.
  TZmbvDecoder(int width, int height);
  ~TZmbvDecoder();
  TZmbvDecoder(const TZmbvDecoder&) = delete;
  TZmbvDecoder& operator=(const TZmbvDecoder&) = delete;

  // Decodes one packet into the decoder's frame; throws on a decoding error.
  // packet must have kPadding zero bytes after size.
  void Decode(const uint8_t* packet, int size);
  // Forgets the previous frame; the next packet must be a key frame.
  void Flush();
  const AVFrame& Frame() const { return *FFrame; }

  static const int kPadding;

 private:
  TCodecContextPtr FContext;
  TFramePtr FFrame;
  TPacketPtr FPacket;
};

// Whether a ZMBV packet starts a key frame.
inline bool IsZmbvKeyFrame(const std::vector<uint8_t>& packet) { return !packet.empty() && (packet[0] & 1) != 0; }

}  // namespace tvr::bench
