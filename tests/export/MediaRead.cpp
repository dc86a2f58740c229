/*
 * Decodes the best video and the best audio stream of a media file in one pass and gathers what
 * the tests compare: codec names, tags, lengths, BGR pictures with their times, and mono samples.
 * Two parallel arrays hold the streams and their decoders, video at index 0 and audio at 1. Each
 * packet goes to its decoder, and one lambda drains the finished frames, both in the read loop and
 * in the flush at the end. The picture stream's start must be set before the first drain, since
 * picture times are counted from it.
 */
#include "export/MediaRead.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <stdexcept>

namespace tvr::test {
namespace {

// FFmpeg's calls report failure as a negative number; zero and positive results pass. The code
// goes into the exception's text as it is.
void Check(int code, const std::string& what) {
  if (code < 0) throw std::runtime_error(what + " failed: " + std::to_string(code));
}

}  // namespace

TReadMedia ReadMedia(const std::string& path, bool pictures) {
  TReadMedia media;
  AVFormatContext* format = nullptr;
  Check(avformat_open_input(&format, path.c_str(), nullptr, nullptr), "opening " + path);
  Check(avformat_find_stream_info(format, nullptr), "stream info");
  if (format->duration != AV_NOPTS_VALUE) media.DurationSeconds = format->duration / double(AV_TIME_BASE);
  // Negative when the file has no such stream; its decoder then stays null, and the loops below
  // pass over it.
  const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVCodecContext* contexts[2] = {nullptr, nullptr};
  const int streams[2] = {video, audio};
  for (int i = 0; i < 2; ++i) {
    if (streams[i] < 0) continue;
    const AVCodecParameters* parameters = format->streams[streams[i]]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    contexts[i] = avcodec_alloc_context3(codec);
    Check(avcodec_parameters_to_context(contexts[i], parameters), "parameters");
    Check(avcodec_open2(contexts[i], codec, nullptr), "opening the decoder");
    (i == 0 ? media.VideoCodec : media.AudioCodec) = codec->name;
  }
  if (contexts[0] != nullptr) {
    const AVCodecParameters* parameters = format->streams[video]->codecpar;
    media.Width = parameters->width;
    media.Height = parameters->height;
    const char* name = av_get_pix_fmt_name(AVPixelFormat(parameters->format));
    media.PixelFormat = name != nullptr ? name : "";
    media.Profile = parameters->profile;
    media.ColorRange = parameters->color_range;
    media.ColorSpace = parameters->color_space;
    media.ColorPrimaries = parameters->color_primaries;
    media.ColorTransfer = parameters->color_trc;
    media.ChromaLocation = parameters->chroma_location;
  }
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int64_t videoStart = 0;
  // Takes every frame the decoder has ready. The loop ends when the decoder wants more input, is
  // fully drained or reports an error.
  const auto take = [&](int which) {
    AVCodecContext* c = contexts[which];
    const AVRational base = format->streams[streams[which]]->time_base;
    while (avcodec_receive_frame(c, frame) >= 0) {
      if (which == 0) {
        const double seconds = (frame->best_effort_timestamp - videoStart) * av_q2d(base);
        if (pictures) {
          // The context is reused while size and pixel format stay the same and rebuilt when they
          // change. Source and target sizes are equal, so nothing is scaled and only the pixel
          // format is converted.
          scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                        frame->height, AV_PIX_FMT_BGR24, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr,
                                        nullptr);
          const bool yuv = !(av_pix_fmt_desc_get(AVPixelFormat(frame->format))->flags & AV_PIX_FMT_FLAG_RGB) &&
                           frame->format != AV_PIX_FMT_PAL8;
          if (yuv) {
            const int matrix = frame->colorspace == AVCOL_SPC_BT709 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
            const int* table = sws_getCoefficients(matrix);
            // Set after the context is fetched, because a new one starts with default
            // coefficients. The source is full range only when tagged so, the BGR output is full
            // range, and 1 << 16 is 1.0 for contrast and saturation.
            sws_setColorspaceDetails(scaler, table, frame->color_range == AVCOL_RANGE_JPEG ? 1 : 0, table, 1, 0,
                                     1 << 16, 1 << 16);
          }
          TReadPicture picture;
          picture.Seconds = seconds;
          picture.Bgr.resize(size_t(frame->width) * frame->height * 3);
          uint8_t* planes[1] = {picture.Bgr.data()};
          const int strides[1] = {frame->width * 3};
          sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
          media.Pictures.push_back(std::move(picture));
        }
      } else {
        // Made at the first voice frame, whose format and channel layout are then known. The rate
        // is the same on both sides, so a sample's index divided by SampleRate stays its time.
        if (resampler == nullptr) {
          media.SampleRate = frame->sample_rate;
          AVChannelLayout mono;
          av_channel_layout_default(&mono, 1);
          Check(swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, frame->sample_rate, &frame->ch_layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr),
                "resampler");
          Check(swr_init(resampler), "resampler");
        }
        const size_t at = media.Samples.size();
        // The 64 extra places leave room for samples the resampler may have held back; the resize
        // after the conversion cuts the vector to what was really written.
        media.Samples.resize(at + size_t(frame->nb_samples) + 64);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(media.Samples.data() + at)};
        const int got = swr_convert(resampler, out, frame->nb_samples + 64,
                                    const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        media.Samples.resize(at + size_t(std::max(got, 0)));
      }
      av_frame_unref(frame);
    }
  };
  // Picture times count from the picture stream's start: a muxer may shift
  // every stream by the voice codec's priming samples, which a player skips.
  videoStart =
      video >= 0 && format->streams[video]->start_time != AV_NOPTS_VALUE ? format->streams[video]->start_time : 0;
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video && packet->pts != AV_NOPTS_VALUE) {
      // The largest end is kept because packets come in decoding order, where the last one read
      // need not be the last one shown. A picture at 11.35 s lasting 0.25 s gives 11.6 s.
      const double end = (packet->pts - videoStart + packet->duration) * av_q2d(format->streams[video]->time_base);
      media.VideoEndSeconds = std::max(media.VideoEndSeconds, end);
    }
    for (int i = 0; i < 2; ++i) {
      if (contexts[i] != nullptr && packet->stream_index == streams[i]) {
        // Draining after each packet keeps the decoder ready to accept the next one.
        Check(avcodec_send_packet(contexts[i], packet), "decoding");
        take(i);
      }
    }
    av_packet_unref(packet);
  }
  // The picture stream's own length where the container keeps one: MP4's
  // track duration, Matroska's DURATION tag.
  if (video >= 0) {
    const AVStream* stream = format->streams[video];
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      media.VideoEndSeconds = std::max(media.VideoEndSeconds, stream->duration * av_q2d(stream->time_base));
    } else if (const AVDictionaryEntry* tag = av_dict_get(stream->metadata, "DURATION", nullptr, 0)) {
      int hours = 0, minutes = 0;
      double seconds = 0;
      // The tag reads like 00:00:11.600000000, which gives 11.6 s; text that does not yield all
      // three numbers is passed over.
      if (std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &seconds) == 3) {
        media.VideoEndSeconds = std::max(media.VideoEndSeconds, hours * 3600.0 + minutes * 60.0 + seconds);
      }
    }
  }
  for (int i = 0; i < 2; ++i) {
    if (contexts[i] == nullptr) continue;
    // A null packet tells the decoder that the input has ended, so it hands out the frames it
    // still holds; without it the last pictures could be lost.
    avcodec_send_packet(contexts[i], nullptr);
    take(i);
    avcodec_free_context(&contexts[i]);
  }
  sws_freeContext(scaler);
  swr_free(&resampler);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&format);
  return media;
}

}  // namespace tvr::test
