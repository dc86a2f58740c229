// The bundled demo recording, as the build made it: a real screen session
// with voice that the player can walk and decode.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>

#include "demo/DemoRecording.h"
#include "demo/GsmEncode.h"
#include "image/BmpImage.h"
#include "core/DesktopUnZip.h"
#include "core/RecordWalker.h"
#include "voicedec/LibavPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

using namespace tvr;

namespace {

// GSM 6.10 blocks back to samples, with the decoder the voice side uses too.
std::vector<int16_t> DecodeGsm(const std::vector<uint8_t>& gsm) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_GSM_MS);
  EXPECT_NE(codec, nullptr);
  // EXPECT_NE only notes the failure and goes on, and ASSERT_NE cannot be used in a function that
  // returns a value, so the way out is spelled out.
  if (!codec) return {};
  TCodecContextPtr context(avcodec_alloc_context3(codec));
  TPacketPtr packet(av_packet_alloc());
  TFramePtr frame(av_frame_alloc());
  // The blocks carry no header, so rate, channel and block size have to be set from here, before
  // the decoder is opened.
  context->sample_rate = 8000;
  av_channel_layout_default(&context->ch_layout, 1);
  context->block_align = kGsmBlockBytes;
  EXPECT_EQ(avcodec_open2(context.get(), codec, nullptr), 0);
  std::vector<int16_t> samples;
  // Takes whole blocks only; a shorter tail is left out.
  for (size_t at = 0; at + kGsmBlockBytes <= gsm.size(); at += kGsmBlockBytes) {
    // The packet only borrows the bytes: it gets no buffer reference, so freeing it leaves the
    // vector alone. The cast is there because the field is not const.
    packet->data = const_cast<uint8_t*>(gsm.data() + at);
    packet->size = kGsmBlockBytes;
    EXPECT_EQ(avcodec_send_packet(context.get(), packet.get()), 0);
    // Takes what the decoder has ready before the next block is sent; any result but 0 ends the
    // inner loop.
    while (avcodec_receive_frame(context.get(), frame.get()) == 0) {
      const auto* s = reinterpret_cast<const int16_t*>(frame->data[0]);
      samples.insert(samples.end(), s, s + frame->nb_samples);
    }
  }
  return samples;
}

TEST(DemoRecording, IsATypedScreenSessionWithSpokenVoice) {
  TFileStream file(TVR_BINARY_DIR "/app/demo.tvr", TFileStream::Share::Shared);
  TDesktopUnZip decoder;
  TTimeline timeline;
  TRecordWalker walker(file, timeline);
  TRecord record;
  int keyFrames = 0, deltaFrames = 0, changedFrames = 0;
  // The running clock: while a record is checked, it is the sum of the delays of the records
  // before it.
  int64_t timeMs = 0;
  std::vector<uint8_t> voice;
  QImage previous;
  ReadStatus status;
  while ((status = walker.Next(record)) == ReadStatus::Ok) {
    const TRecordHeader& h = record.Header;
    if (keyFrames + deltaFrames == 0) {
      EXPECT_EQ(h.Kind, rkKeyFrame) << "the first frame is a key frame";
    }
    if (IsFrameKind(h.Kind)) {
      (h.Kind == rkKeyFrame ? keyFrames : deltaFrames)++;
      // All frames go through one decoder in recorded order, as a delta frame builds on the
      // picture before it.
      decoder.DecodePayload(h.Kind, record.Payload.data(), static_cast<int64_t>(record.Payload.size()));
      const QImage image = LoadBmpImage(decoder.Frame().Data(), static_cast<size_t>(decoder.Frame().Size()));
      ASSERT_EQ(image.size(), QSize(1024, 768)) << "at " << timeMs << " ms";
      // The first frame has nothing to be compared with, so it never counts as changed.
      if (!previous.isNull() && image != previous) ++changedFrames;
      previous = image;
    } else {
      ASSERT_EQ(h.Kind, rkVoice);
      // Ten blocks (400 ms) a record, starting at 400 ms, one after the other.
      EXPECT_EQ(timeMs, 400 + static_cast<int64_t>(voice.size()) / 650 * 400);
      EXPECT_TRUE(h.Size > 0 && h.Size <= 650 && h.Size % kGsmBlockBytes == 0) << h.Size;
      // Appended after the time check, which counts the bytes of earlier records only: with 1300
      // bytes held, 400 + 1300 / 650 * 400 puts this record at 1200 ms.
      voice.insert(voice.end(), record.Payload.begin(), record.Payload.end());
    }
    EXPECT_GE(h.Delay, 0);
    timeMs += h.Delay;
  }
  // The loop ends on any status but Ok; only this tells the proper end from a record that could
  // not be read.
  EXPECT_EQ(status, ReadStatus::EndOfFile);

  EXPECT_GE(keyFrames, 1);
  EXPECT_GE(deltaFrames, 50);
  EXPECT_GE(changedFrames, (keyFrames + deltaFrames) * 9 / 10) << "typing and the pointer change nearly every frame";
  EXPECT_EQ(timeMs, DemoDurationMs(voice.size()));
  EXPECT_GE(timeMs, 8000);
  EXPECT_LE(timeMs, 12000);

  // Speech, not silence: loud enough over most of its length.
  const std::vector<int16_t> samples = DecodeGsm(voice);
  ASSERT_EQ(samples.size(), voice.size() / kGsmBlockBytes * kGsmBlockSamples);
  int loudBlocks = 0;
  // Windows of 800 samples are 100 ms at 8000 Hz; a shorter rest is not judged. A window is loud
  // when its root mean square is over 1000, on a scale that ends at 32767.
  for (size_t at = 0; at + 800 <= samples.size(); at += 800) {
    double energy = 0;
    for (size_t i = at; i < at + 800; ++i) energy += double(samples[i]) * samples[i];
    if (std::sqrt(energy / 800) > 1000) ++loudBlocks;
  }
  EXPECT_GE(loudBlocks, static_cast<int>(samples.size() / 800 / 2)) << "of " << samples.size() / 800;
}

}  // namespace
