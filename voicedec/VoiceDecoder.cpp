/*
 * Turns 8 kHz voice blocks into 16-bit samples through libavcodec, set up for one channel. The
 * constructor chooses and opens the codec, throwing EVoiceFormatError on failure; Decode then cuts
 * its input into whole blocks and passes them to DecodeBlock, which appends to the caller's
 * vector. The context, packet, frame and input buffer are reused from call to call, so calls on
 * one decoder must not overlap.
 */
#include "voicedec/VoiceDecoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "voicedec/LibavPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

namespace tvr {

struct TVoiceDecoder::TCodec {
  TCodecContextPtr Context;
  TPacketPtr Packet{av_packet_alloc()};
  TFramePtr Frame{av_frame_alloc()};
};

TVoiceDecoder::TVoiceDecoder(const TWaveFormat& format) : FCodec(std::make_unique<TCodec>()) {
  FSamplesPerBlock = static_cast<std::size_t>(tvr::SamplesPerBlock(format));
  if (FSamplesPerBlock == 0 || format.SamplesPerSec != 8000) {
    throw EVoiceFormatError("not a voice format (tag " + std::to_string(format.FormatTag) + ")");
  }
  FBlockAlign = format.BlockAlign;

  AVCodecID id = AV_CODEC_ID_NONE;
  switch (format.FormatTag) {
    case kWaveFormatPcm:
      id = AV_CODEC_ID_PCM_U8;
      break;
    case kWaveFormatAdpcm:
      id = AV_CODEC_ID_ADPCM_MS;
      break;
    case kWaveFormatGsm610:
      id = AV_CODEC_ID_GSM_MS;
      break;
  }
  const AVCodec* codec = avcodec_find_decoder(id);
  if (!codec) throw EVoiceFormatError("libavcodec has no decoder for format tag " + std::to_string(format.FormatTag));
  if (!FCodec->Packet || !FCodec->Frame) throw EVoiceFormatError("out of memory for the voice decoder");
  FCodec->Context.reset(avcodec_alloc_context3(codec));
  AVCodecContext* context = FCodec->Context.get();
  if (!context) throw EVoiceFormatError("out of memory for the voice decoder");
  context->sample_rate = int(format.SamplesPerSec);
  av_channel_layout_default(&context->ch_layout, 1);
  context->block_align = format.BlockAlign;
  context->bits_per_coded_sample = format.BitsPerSample;
  // Decoders may read past the end of extradata, hence the zeroed padding, which extradata_size
  // leaves out.
  if (!format.Extra.empty()) {
    // The context frees this with itself.
    context->extradata = static_cast<uint8_t*>(av_mallocz(format.Extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) throw EVoiceFormatError("out of memory for the voice decoder");
    std::memcpy(context->extradata, format.Extra.data(), format.Extra.size());
    context->extradata_size = int(format.Extra.size());
  }
  if (avcodec_open2(context, codec, nullptr) < 0) {
    throw EVoiceFormatError("libavcodec refused format tag " + std::to_string(format.FormatTag));
  }
}

// Defined here because TCodec is an incomplete type outside this file.
TVoiceDecoder::~TVoiceDecoder() = default;

// With 65-byte blocks, 200 bytes give three packets and 5 dropped bytes; with one-byte blocks they
// make a single packet, and its failure counts as 200 failed blocks.
TVoiceDecodeResult TVoiceDecoder::Decode(const uint8_t* data, std::size_t size, std::vector<int16_t>& out) {
  TVoiceDecodeResult result;
  result.Blocks = size / FBlockAlign;
  result.DroppedBytes = size % FBlockAlign;
  // 8-bit PCM has one-byte blocks: one packet takes them all.
  const std::size_t blocksPerPacket = FBlockAlign == 1 ? std::max<std::size_t>(result.Blocks, 1) : 1;
  const std::size_t packetSize = blocksPerPacket * FBlockAlign;
  for (std::size_t at = 0; at + FBlockAlign <= size; at += packetSize) {
    const std::size_t length = std::min(packetSize, size - result.DroppedBytes - at);
    if (!DecodeBlock(data + at, length, out)) result.FailedBlocks += length / FBlockAlign;
  }
  return result;
}

bool TVoiceDecoder::DecodeBlock(const uint8_t* block, std::size_t size, std::vector<int16_t>& out) {
  FPacket.assign(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  std::memcpy(FPacket.data(), block, size);
  AVPacket* packet = FCodec->Packet.get();
  AVFrame* frame = FCodec->Frame.get();
  packet->data = FPacket.data();
  packet->size = int(size);
  const int sent = avcodec_send_packet(FCodec->Context.get(), packet);
  // The send has made its own copy of the unowned data, so the pointer is cleared before FPacket
  // is refilled.
  packet->data = nullptr;
  packet->size = 0;

  // Capping each frame at what is still expected keeps the subtraction from wrapping below zero.
  // If 320 samples are due and 160 arrive, 160 zeros follow and the result is false; a refused
  // packet becomes all zeros.
  const std::size_t expected = size / FBlockAlign * FSamplesPerBlock;
  std::size_t produced = 0;
  // Receiving until nothing is left empties the decoder, so it can accept the next packet.
  while (sent >= 0 && avcodec_receive_frame(FCodec->Context.get(), frame) == 0) {
    const std::size_t count = std::min<std::size_t>(std::size_t(frame->nb_samples), expected - produced);
    const auto format = static_cast<AVSampleFormat>(frame->format);
    // With one channel, planar and interleaved samples lie alike in data[0].
    if (format == AV_SAMPLE_FMT_S16 || format == AV_SAMPLE_FMT_S16P) {
      const auto* samples = reinterpret_cast<const int16_t*>(frame->data[0]);
      out.insert(out.end(), samples, samples + count);
    } else if (format == AV_SAMPLE_FMT_U8 || format == AV_SAMPLE_FMT_U8P) {
      // Unsigned 8-bit silence is 128, so 128 becomes 0, 0 becomes -32768 and 255 becomes 32512.
      for (std::size_t i = 0; i < count; ++i) out.push_back(int16_t((frame->data[0][i] - 128) * 256));
    } else {
      out.insert(out.end(), count, int16_t(0));
    }
    produced += count;
    av_frame_unref(frame);
  }
  // A block always stands for its samples, so that the stream keeps its time.
  out.insert(out.end(), expected - produced, int16_t(0));
  return produced == expected;
}

}  // namespace tvr
