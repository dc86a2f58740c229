/*
 * Cuts 16-bit samples into fixed blocks and runs them through libavcodec's encoder. EncodeGsm610
 * reuses one frame for each block and calls Drain after each send, which appends the finished
 * packets to the output in order. Negative FFmpeg codes become exceptions through Check.
 */
#include "demo/GsmEncode.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "voicedec/LibavPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace tvr {
namespace {

void Check(int result, const char* what) {
  if (result < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(result, text, sizeof text);
    throw std::runtime_error(std::string(what) + ": " + text);
  }
}

// Takes packets until the encoder wants more input (EAGAIN) or has been flushed to its end (EOF);
// both are normal, so they are tested before Check would throw on them.
void Drain(AVCodecContext* context, AVPacket* packet, std::vector<uint8_t>& out) {
  for (;;) {
    const int result = avcodec_receive_packet(context, packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    Check(result, "GSM encoding failed");
    if (packet->size != kGsmBlockBytes) throw std::runtime_error("GSM encoder gave a block of unexpected size");
    out.insert(out.end(), packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
}

}  // namespace

std::vector<uint8_t> EncodeGsm610(const std::vector<int16_t>& samples) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libgsm_ms");
  if (!codec) throw std::runtime_error("libavcodec has no libgsm_ms encoder");
  TCodecContextPtr context(avcodec_alloc_context3(codec));
  TFramePtr frame(av_frame_alloc());
  TPacketPtr packet(av_packet_alloc());
  if (!context || !frame || !packet) throw std::bad_alloc();
  context->sample_rate = 8000;
  context->sample_fmt = AV_SAMPLE_FMT_S16;
  context->bit_rate = 13000;
  av_channel_layout_default(&context->ch_layout, 1);
  Check(avcodec_open2(context.get(), codec, nullptr), "Cannot open the GSM encoder");
  // The loop below slices the input by kGsmBlockSamples, so an encoder with another frame size
  // must be refused here.
  if (context->frame_size != kGsmBlockSamples) throw std::runtime_error("GSM encoder has an unexpected frame size");

  frame->nb_samples = kGsmBlockSamples;
  frame->format = AV_SAMPLE_FMT_S16;
  Check(av_channel_layout_copy(&frame->ch_layout, &context->ch_layout), "Cannot set the channel layout");
  Check(av_frame_get_buffer(frame.get(), 0), "Cannot allocate a sample frame");

  std::vector<uint8_t> out;
  for (size_t at = 0; at < samples.size(); at += kGsmBlockSamples) {
    // The encoder may still hold a reference to the buffer sent last; this gives the frame its own
    // before it is overwritten.
    Check(av_frame_make_writable(frame.get()), "Cannot write a sample frame");
    auto* dst = reinterpret_cast<int16_t*>(frame->data[0]);
    const size_t n = std::min<size_t>(kGsmBlockSamples, samples.size() - at);
    std::memcpy(dst, samples.data() + at, n * sizeof(int16_t));
    // With 700 samples the third pass has at = 640 and n = 60, so 260 zeros follow.
    std::memset(dst + n, 0, (kGsmBlockSamples - n) * sizeof(int16_t));
    frame->pts = static_cast<int64_t>(at);
    Check(avcodec_send_frame(context.get(), frame.get()), "GSM encoding failed");
    Drain(context.get(), packet.get(), out);
  }
  // A null frame starts the flush, after which Drain runs to EOF.
  Check(avcodec_send_frame(context.get(), nullptr), "GSM encoding failed");
  Drain(context.get(), packet.get(), out);
  return out;
}

}  // namespace tvr
