#pragma once
// FFmpeg's ZMBV decoder, the outside reference the benchmarks compare with:
// one packet in, one decoded frame out.

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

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
  struct TFreeContext {
    void operator()(AVCodecContext* c) const;
  };
  struct TFreeFrame {
    void operator()(AVFrame* f) const;
  };
  struct TFreePacket {
    void operator()(AVPacket* p) const;
  };
  std::unique_ptr<AVCodecContext, TFreeContext> FContext;
  std::unique_ptr<AVFrame, TFreeFrame> FFrame;
  std::unique_ptr<AVPacket, TFreePacket> FPacket;
};

// Whether a ZMBV packet starts a key frame.
inline bool IsZmbvKeyFrame(const std::vector<uint8_t>& packet) { return !packet.empty() && (packet[0] & 1) != 0; }

}  // namespace tvr::bench
