/*
 * Feeds ZMBV packets to libavcodec and keeps the latest decoded picture in one reused frame. The
 * constructor opens a codec context for a fixed size; each Decode then pairs one send with one
 * receive, and since delta frames build on the picture before, packets must come in stream order.
 */
#include "bench/ZmbvDecoder.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace tvr::bench {

const int TZmbvDecoder::kPadding = AV_INPUT_BUFFER_PADDING_SIZE;

TZmbvDecoder::TZmbvDecoder(int width, int height) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ZMBV);
  if (!codec) throw std::runtime_error("libavcodec has no ZMBV decoder");
  FContext.reset(avcodec_alloc_context3(codec));
  FFrame.reset(av_frame_alloc());
  FPacket.reset(av_packet_alloc());
  if (!FContext || !FFrame || !FPacket) throw std::runtime_error("out of memory");
  // The container would say these; the decoder sizes its buffers from them.
  FContext->width = width;
  FContext->height = height;
  FContext->bits_per_coded_sample = 32;
  FContext->thread_count = 1;  // ours decodes on one thread too
  if (avcodec_open2(FContext.get(), codec, nullptr) < 0) throw std::runtime_error("cannot open the ZMBV decoder");
}

TZmbvDecoder::~TZmbvDecoder() = default;

void TZmbvDecoder::Decode(const uint8_t* packet, int size) {
  // Only the pointer and size are set, with no buffer reference, so the packet never owns or frees
  // the caller's bytes.
  FPacket->data = const_cast<uint8_t*>(packet);
  FPacket->size = size;
  int rc = avcodec_send_packet(FContext.get(), FPacket.get());
  if (rc < 0) throw std::runtime_error("ZMBV: packet refused (" + std::to_string(rc) + ")");
  // A refused packet throws above this and leaves the earlier frame in place.
  av_frame_unref(FFrame.get());
  rc = avcodec_receive_frame(FContext.get(), FFrame.get());
  if (rc < 0) throw std::runtime_error("ZMBV: no frame (" + std::to_string(rc) + ")");
}

void TZmbvDecoder::Flush() { avcodec_flush_buffers(FContext.get()); }

}  // namespace tvr::bench
