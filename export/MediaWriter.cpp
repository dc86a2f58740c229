#include "export/MediaWriter.h"

#include "export/AvCommon.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QImage>
#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "core/BmpCheck.h"
#include "export/GifPalette.h"
#include "export/ScreenYuv.h"
#include "image/BmpImage.h"

namespace tvr {
namespace {

constexpr int kVoiceRate = 8000;
// What the pictures a video encoder holds back may cost together.
constexpr int64_t kHeldPicturesBytes = int64_t{256} << 20;
constexpr uint8_t kOpaqueBlack[4] = {0, 0, 0, 0xff};

using TFrameOwner = TAvFrameOwner;

const TFormatPlan kPlans[] = {
    {".mp4", "mp4", "libx264", "aac", false},
    {".webm", "webm", "libvpx-vp9", "libopus", false},
    {".mkv", "matroska", "libx264", "libopus", false},
    {".mkv", "matroska", "ffv1", "libopus", true},
    {".gif", "gif", "gif", "", false},
    {".wav", "wav", "", "pcm_s16le", false},
    {".opus", "opus", "", "libopus", false},
    {".m4a", "ipod", "", "aac", false},
};

}  // namespace

// libvpx's own memory a pixel of the output, measured at 4:2:0: about 68
// bytes, and 2.2 more for each picture it may hold back (lag-in-frames: 25
// up to 4K, fewer above, as the encoder is set up below); 2,309 MiB for 8192
// x 4096 (lag 2), 825 MiB in all for 2880 x 2160 (lag 25). Chroma for every
// pixel doubles the samples of each picture it keeps.
int64_t EncoderMemoryEstimate(const TWriterSetup& setup) {
  if (setup.Plan.Video != "libvpx-vp9") return 0;
  const int64_t pixels = int64_t(setup.Width) * setup.Height;
  const int64_t held = kHeldPicturesBytes / std::max<int64_t>(1, pixels * 3 / 2);
  const int64_t lag = held < 16 ? held / 2 : 25;
  const int64_t tenthsPerPixel = 680 + 22 * lag;
  return pixels * tenthsPerPixel / 10 * (setup.FullChroma ? 2 : 1);
}

const char* EncoderMemoryText() {
  return "  memory: the VP9 encoder (.webm) takes about 70 bytes a pixel of its own for pictures past 4K and\n"
         "  up to 125 below (it holds more of them back), twice that at --chroma 444: about 1 GB at\n"
         "  3840 x 2160, 2.4 GB at 8192 x 4096; export refuses at once when that is more than the memory\n"
         "  available (MemAvailable): --scale, or .mkv / .mp4 (H.264, a few hundred MB), then do\n";
}

const char* ExportExtensions() { return ".mp4, .webm, .mkv, .gif, .wav, .opus or .m4a"; }

TFormatPlan PlanFor(const std::string& extension, bool lossless) {
  std::string lower = extension;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const TFormatPlan& plan : kPlans) {
    if (plan.Extension != lower) continue;
    if (lossless && plan.Video.empty()) return plan;  // voice only: nothing to make lossless
    if (plan.Lossless == lossless) return plan;
  }
  if (lossless) throw std::runtime_error("--lossless writes .mkv (FFV1 pictures), not \"" + extension + "\"");
  throw std::runtime_error("the output must end in " + std::string(ExportExtensions()) + ", not \"" + extension + "\"");
}

struct TMediaWriter::TPicture {
  TFrameOwner Frame;
};

struct TMediaWriter::TState {
  TWriterSetup Setup;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Video = nullptr;
  AVCodecContext* Audio = nullptr;
  AVStream* VideoStream = nullptr;
  AVStream* AudioStream = nullptr;
  AVStream* SubtitleStream = nullptr;
  AVPacket* Packet = nullptr;
  std::map<int64_t, int64_t> Durations;  // pictures sent, by pts: their durations
  // Conversion of one source layout to the output, made again when it changes.
  SwsContext* Scaler = nullptr;
  int ScalerWidth = 0, ScalerHeight = 0, ScalerFormat = -1;
  SwrContext* Resampler = nullptr;
  // The converted pictures' memory, used again from picture to picture: a
  // fresh block of megabytes each time lets the allocator's heap grow apart
  // between the voice's small blocks (40 MB more at 1080p).
  AVBufferPool* PicturePool = nullptr;
  int PictureBytes = 0;
  // YUV outputs: a scaled or placed picture in RGB, before its conversion.
  std::vector<uint8_t> Canvas;
  AVAudioFifo* Fifo = nullptr;
  int AudioFrameSize = 1024;
  int64_t AudioPts = 0;
  int64_t VoiceIn = 0;
  bool HeaderWritten = false;
  bool Finished = false;
  // GIF: pictures are mapped to the palette made from some of them
  // (CountColours, MakePalette) a strip of BGRA rows at a time.
  std::unique_ptr<TGifPalette> Palette;
  bool PaletteMade = false;
  // GIF: a scaled picture, at its place in the output, before it is mapped
  // (made when the first picture needs it).
  TFrameOwner Scaled;

  // A picture's rows as given, and where they go in the output.
  struct TSource {
    const uint8_t* Rows = nullptr;  // the top row
    int Stride = 0;                 // negative for bottom-up rows
    int Width = 0, Height = 0;      // 0: none (black)
    AVPixelFormat Format = AV_PIX_FMT_BGR0;
    QImage Image;  // holds the rows when the image reader made them
    int FitWidth = 0, FitHeight = 0, Left = 0, Top = 0;
  };
  TSource ReadSource(const std::vector<uint8_t>& bmp, bool cutShort) const;
  // A picture of the output's size and format, from the pool.
  TFrameOwner NewPicture();
  void FillBlack(AVFrame& frame) const;
  // The source scaled (or copied) into planes of target's layout, at its
  // place in the output.
  void Scale(const TSource& source, AVPixelFormat target, uint8_t* const planes[4], const int strides[4]);
  // GIF: the output picture of bmp as opaque BGRA rows, handed to use.
  void WithBgraRows(const std::vector<uint8_t>& bmp, bool cutShort, const std::function<void(const TBgraRows&)>& use);

  // How many pictures a video encoder may hold within kHeldPicturesBytes,
  // counted at 4:2:0 whatever the chroma: a 4K screen gets 21 (even at
  // 4:4:4, so its settings stay as they are), an 8K picture 5.
  int64_t HeldPictures() const {
    return kHeldPicturesBytes / std::max<int64_t>(1, int64_t{Setup.Width} * Setup.Height * 3 / 2);
  }

  ~TState() {
    av_buffer_pool_uninit(&PicturePool);
    sws_freeContext(Scaler);
    swr_free(&Resampler);
    if (Fifo != nullptr) av_audio_fifo_free(Fifo);
    av_packet_free(&Packet);
    avcodec_free_context(&Video);
    avcodec_free_context(&Audio);
    if (Format != nullptr) {
      if (Format->pb != nullptr) avio_closep(&Format->pb);
      avformat_free_context(Format);
    }
  }

  AVCodecContext* OpenVideo(const std::string& name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr) throw std::runtime_error("this FFmpeg has no " + name + " encoder");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    Video = c;
    c->width = Setup.Width;
    c->height = Setup.Height;
    c->time_base = Setup.Fps > 0 ? AVRational{1, Setup.Fps} : AVRational{1, 1000};
    // Variable rate: a hint for the encoder's level and rate control only.
    c->framerate = Setup.Fps > 0 ? AVRational{Setup.Fps, 1} : AVRational{30, 1};
    c->thread_count = 0;
    // Screen pixels are sRGB: its primaries are BT.709's and its transfer
    // its own. The YUV outputs take them through the BT.709 matrix in the
    // limited range every player knows (ScreenYuv.h), their 4:2:0 chroma
    // sited at the centre of each 2 x 2 block.
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_IEC61966_2_1;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    const AVPixelFormat yuv = Setup.FullChroma ? AV_PIX_FMT_YUV444P : AV_PIX_FMT_YUV420P;
    c->chroma_sample_location = Setup.FullChroma ? AVCHROMA_LOC_UNSPECIFIED : AVCHROMA_LOC_CENTER;
    if (Setup.FullChroma && name != "libx264" && name != "libvpx-vp9") {
      throw std::runtime_error("full chroma (4:4:4) is for H.264 and VP9 pictures only");
    }
    AVDictionary* options = nullptr;
    if (name == "libx264" && Setup.Crf > 51) {
      throw std::runtime_error("--crf for H.264 is 0 to 51, not " + std::to_string(Setup.Crf));
    }
    if (name == "libx264") {
      c->pix_fmt = yuv;  // 4:4:4: the High 4:4:4 Predictive profile
      c->gop_size = 250;
      // No reordered pictures: each picture's packet carries its own time and
      // length, so the last one lasts to the end in every container.
      c->max_b_frames = 0;
      av_dict_set(&options, "preset", "veryfast", 0);
      av_dict_set(&options, "tune", "stillimage", 0);
      av_dict_set(&options, "crf", std::to_string(Setup.Crf >= 0 ? Setup.Crf : 18).c_str(), 0);
      // Every picture the encoder holds (looked ahead, in flight on a thread)
      // is a copy of it: a huge one is held by fewer, within a budget that
      // screens up to 4K never reach (their settings stay as they are).
      const int64_t held = HeldPictures();
      if (held < 16) {
        const int64_t lookahead = held < 8 ? 0 : std::min<int64_t>(10, held / 2);
        av_dict_set(&options, "rc-lookahead", std::to_string(lookahead).c_str(), 0);
        c->thread_count = static_cast<int>(std::max<int64_t>(1, held / 4));
        // Past that, nothing is looked ahead and motion is searched in whole
        // pixels: the reference picture then takes one plane of luma, not
        // four (a third of the memory an 8K picture costs the encoder).
        av_dict_set(&options, "x264-params", held < 8 ? "sync-lookahead=0:subme=0" : "sync-lookahead=0", 0);
      }
    } else if (name == "libvpx-vp9") {
      c->pix_fmt = yuv;  // 4:4:4: profile 1
      c->bit_rate = 0;
      c->gop_size = 250;
      // Chosen by measurement on a terminal of dark text on white: the
      // real-time mode at speed 6 and CRF 24 makes a smaller file than speed 8
      // at CRF 30, 3 dB better, in about the same time, and leaves no ghost of
      // cleared text; the "good" mode costs three times the time for no gain,
      // and frames held back (lag-in-frames) change nothing in real time.
      av_dict_set(&options, "crf", std::to_string(Setup.Crf >= 0 ? Setup.Crf : 24).c_str(), 0);
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "6", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "tune-content", "screen", 0);
      // The frames it may hold back are copies of the picture: fewer for a
      // huge one (libvpx holds 25 unless told); screens up to 4K as they are.
      if (const int64_t held = HeldPictures(); held < 16) {
        av_dict_set(&options, "lag-in-frames", std::to_string(held / 2).c_str(), 0);
      }
    } else if (name == "ffv1") {
      c->pix_fmt = AV_PIX_FMT_BGR0;
      c->colorspace = AVCOL_SPC_RGB;
      c->color_range = AVCOL_RANGE_JPEG;
      c->chroma_sample_location = AVCHROMA_LOC_UNSPECIFIED;
      c->gop_size = 1;
      av_dict_set(&options, "level", "3", 0);
      av_dict_set(&options, "slicecrc", "1", 0);
    } else if (name == "gif") {
      c->pix_fmt = AV_PIX_FMT_PAL8;
      c->colorspace = AVCOL_SPC_RGB;
      c->color_range = AVCOL_RANGE_JPEG;
      c->chroma_sample_location = AVCHROMA_LOC_UNSPECIFIED;
      c->time_base = Setup.Fps > 0 ? AVRational{1, Setup.Fps} : AVRational{1, 100};
      Palette = std::make_unique<TGifPalette>(Setup.Width, Setup.Height, Setup.GifStripRows);
    }
    if (Format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int code = avcodec_open2(c, codec, &options);
    av_dict_free(&options);
    CheckAv(code, "cannot open the " + name + " encoder");
    VideoStream = avformat_new_stream(Format, nullptr);
    if (VideoStream == nullptr) CheckAv(AVERROR(ENOMEM), "adding the picture stream");
    VideoStream->time_base = c->time_base;
    CheckAv(avcodec_parameters_from_context(VideoStream->codecpar, c), "picture stream");
    return c;
  }

  // The text track. MP4's timed text wants a sample description, which the
  // mov_text encoder makes; its samples and the Matroska and WebM blocks
  // are plain UTF-8 text, written here as they are.
  void OpenSubtitles(const std::string& muxer) {
    const AVCodecID id = muxer == "mp4"        ? AV_CODEC_ID_MOV_TEXT
                         : muxer == "webm"     ? AV_CODEC_ID_WEBVTT
                         : muxer == "matroska" ? AV_CODEC_ID_SUBRIP
                                               : AV_CODEC_ID_NONE;
    if (id == AV_CODEC_ID_NONE) throw std::runtime_error("subtitles go only into .mp4, .webm and .mkv");
    SubtitleStream = avformat_new_stream(Format, nullptr);
    if (SubtitleStream == nullptr) CheckAv(AVERROR(ENOMEM), "adding the text stream");
    SubtitleStream->time_base = AVRational{1, 1000};
    if (id == AV_CODEC_ID_MOV_TEXT) {
      const AVCodec* codec = avcodec_find_encoder(id);
      if (codec == nullptr) throw std::runtime_error("this FFmpeg has no mov_text encoder");
      std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> c(avcodec_alloc_context3(codec),
                                                                   [](AVCodecContext* p) { avcodec_free_context(&p); });
      if (!c) CheckAv(AVERROR(ENOMEM), "text stream");
      c->time_base = AVRational{1, 1000};
      static const char kHeader[] =
          "[Script Info]\nScriptType: v4.00+\nPlayResX: 384\nPlayResY: 288\n\n[V4+ Styles]\n"
          "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
          "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
          "MarginR, MarginV, Encoding\n"
          "Style: Default,Sans,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\n\n[Events]\n"
          "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
      c->subtitle_header = static_cast<uint8_t*>(av_malloc(sizeof kHeader));
      if (c->subtitle_header == nullptr) CheckAv(AVERROR(ENOMEM), "text stream");
      std::memcpy(c->subtitle_header, kHeader, sizeof kHeader);
      c->subtitle_header_size = sizeof kHeader - 1;
      CheckAv(avcodec_open2(c.get(), codec, nullptr), "cannot open the mov_text encoder");
      CheckAv(avcodec_parameters_from_context(SubtitleStream->codecpar, c.get()), "text stream");
    } else {
      SubtitleStream->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
      SubtitleStream->codecpar->codec_id = id;
    }
  }

  void OpenAudio(const std::string& name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr) throw std::runtime_error("this FFmpeg has no " + name + " encoder");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    Audio = c;
    av_channel_layout_default(&c->ch_layout, 1);
    if (name == "pcm_s16le") {
      c->sample_fmt = AV_SAMPLE_FMT_S16;
      c->sample_rate = kVoiceRate;
    } else if (name == "aac") {
      c->sample_fmt = AV_SAMPLE_FMT_FLTP;
      c->sample_rate = 48000;
      c->bit_rate = 64000;
    } else {  // libopus
      c->sample_fmt = AV_SAMPLE_FMT_S16;
      c->sample_rate = 48000;
      c->bit_rate = 32000;
    }
    c->time_base = AVRational{1, c->sample_rate};
    if (Format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    CheckAv(avcodec_open2(c, codec, nullptr), "cannot open the " + name + " encoder");
    AudioFrameSize = c->frame_size > 0 ? c->frame_size : 1024;
    AudioStream = avformat_new_stream(Format, nullptr);
    if (AudioStream == nullptr) CheckAv(AVERROR(ENOMEM), "adding the voice stream");
    AudioStream->time_base = c->time_base;
    CheckAv(avcodec_parameters_from_context(AudioStream->codecpar, c), "voice stream");
    AVChannelLayout mono;
    av_channel_layout_default(&mono, 1);
    CheckAv(swr_alloc_set_opts2(&Resampler, &c->ch_layout, c->sample_fmt, c->sample_rate, &mono, AV_SAMPLE_FMT_S16,
                                kVoiceRate, 0, nullptr),
            "voice resampler");
    CheckAv(swr_init(Resampler), "voice resampler");
    Fifo = av_audio_fifo_alloc(c->sample_fmt, 1, AudioFrameSize * 4);
    if (Fifo == nullptr) CheckAv(AVERROR(ENOMEM), "voice buffer");
  }

  // Sends frame (null: drain) and writes every packet that comes out.
  void Encode(AVCodecContext* c, AVStream* stream, AVFrame* frame) {
    CheckAv(avcodec_send_frame(c, frame), "encoding");
    for (;;) {
      const int code = avcodec_receive_packet(c, Packet);
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
      CheckAv(code, "encoding");
      if (c == Video) {
        const auto known = Durations.find(Packet->pts);
        if (known != Durations.end()) {
          Packet->duration = known->second;
          Durations.erase(known);
        }
      }
      av_packet_rescale_ts(Packet, c->time_base, stream->time_base);
      Packet->stream_index = stream->index;
      CheckAv(av_interleaved_write_frame(Format, Packet), "writing");
    }
  }

  void EncodeAudio(bool last) {
    while (av_audio_fifo_size(Fifo) >= AudioFrameSize || (last && av_audio_fifo_size(Fifo) > 0)) {
      TFrameOwner frame(av_frame_alloc());
      frame->nb_samples = AudioFrameSize;
      frame->format = Audio->sample_fmt;
      frame->sample_rate = Audio->sample_rate;
      CheckAv(av_channel_layout_copy(&frame->ch_layout, &Audio->ch_layout), "voice frame");
      CheckAv(av_frame_get_buffer(frame.get(), 0), "voice frame");
      av_samples_set_silence(frame->data, 0, AudioFrameSize, 1, Audio->sample_fmt);
      const int got = av_audio_fifo_read(Fifo, reinterpret_cast<void**>(frame->data), AudioFrameSize);
      if (got < AudioFrameSize && !(Audio->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) &&
          !(Audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
        // The last frame stays whole, its end silent.
      } else {
        frame->nb_samples = got;
      }
      frame->pts = AudioPts;
      AudioPts += frame->nb_samples;
      Encode(Audio, AudioStream, frame.get());
    }
  }
};

TMediaWriter::TMediaWriter(const std::string& path, const TWriterSetup& setup) : F(std::make_unique<TState>()) {
  F->Setup = setup;
  const TFormatPlan& plan = setup.Plan;
  CheckAv(avformat_alloc_output_context2(&F->Format, nullptr, plan.Muxer.c_str(), path.c_str()),
          "cannot make a " + plan.Muxer + " file");
  F->Packet = av_packet_alloc();
  if (F->Packet == nullptr) CheckAv(AVERROR(ENOMEM), "packet");
  if (!plan.Video.empty()) F->OpenVideo(plan.Video);
  if (!plan.Audio.empty() && setup.Voice) F->OpenAudio(plan.Audio);
  if (setup.Subtitles) F->OpenSubtitles(plan.Muxer);
  if (F->Video == nullptr && F->Audio == nullptr)
    throw std::runtime_error("nothing to write: no pictures and no voice");
  CheckAv(avio_open(&F->Format->pb, path.c_str(), AVIO_FLAG_WRITE), "cannot write \"" + path + "\"");
  AVDictionary* options = nullptr;
  if (plan.Muxer == "mp4" || plan.Muxer == "ipod") av_dict_set(&options, "movflags", "+faststart", 0);
  const int code = avformat_write_header(F->Format, &options);
  av_dict_free(&options);
  CheckAv(code, "cannot write \"" + path + "\"");
  F->HeaderWritten = true;
}

TMediaWriter::~TMediaWriter() = default;

bool TMediaWriter::HasVideo() const { return F->Video != nullptr; }
bool TMediaWriter::HasAudio() const { return F->Audio != nullptr; }
int TMediaWriter::VideoTicksPerSecond() const { return F->Video != nullptr ? F->Video->time_base.den : 1000; }

TMediaWriter::TState::TSource TMediaWriter::TState::ReadSource(const std::vector<uint8_t>& bmp, bool cutShort) const {
  TSource source;
  if (bmp.empty()) return source;
  // Straight from the BMP bytes for uncompressed 24 and 32-bit images
  // (bottom-up rows read with a negative stride), through the image reader
  // for every other layout.
  const TBmpCheck check =
      CheckBmpHeaders(bmp.data(), bmp.size(), cutShort ? TPixelData::MayEndEarly : TPixelData::Whole);
  const TBmpInfo& info = check.Info;
  if (check.Ok() && info.Compression == biRgb && (info.BitCount == 24 || info.BitCount == 32) &&
      !info.PixelsCutShort()) {
    source.Width = info.Width;
    source.Height = info.Height;
    source.Format = info.BitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0;
    const uint8_t* first = bmp.data() + info.PixelOffset;
    if (info.TopDown) {
      source.Rows = first;
      source.Stride = static_cast<int>(info.RowStride);
    } else {
      source.Rows = first + (info.Height - 1) * info.RowStride;
      source.Stride = -static_cast<int>(info.RowStride);
    }
  } else {
    source.Image = LoadBmpImage(bmp.data(), bmp.size(), cutShort).convertToFormat(QImage::Format_RGB32);
    source.Width = source.Image.width();
    source.Height = source.Image.height();
    source.Rows = source.Image.constBits();
    source.Stride = static_cast<int>(source.Image.bytesPerLine());
  }
  if (source.Width <= 0 || source.Height <= 0) return TSource{};

  // Fitted into the content box, aspect kept, centred; the rest black.
  const TWriterSetup& s = Setup;
  source.FitWidth = s.ContentWidth;
  source.FitHeight = s.ContentHeight;
  const int64_t width = source.Width, height = source.Height;
  if (width * s.ContentHeight != height * s.ContentWidth) {
    if (width * s.ContentHeight > height * s.ContentWidth) {
      source.FitHeight = std::max(1, static_cast<int>(height * s.ContentWidth / width));
    } else {
      source.FitWidth = std::max(1, static_cast<int>(width * s.ContentHeight / height));
    }
  }
  source.Left = (s.ContentWidth - source.FitWidth) / 2;
  source.Top = (s.ContentHeight - source.FitHeight) / 2;
  return source;
}

TFrameOwner TMediaWriter::TState::NewPicture() {
  const AVPixelFormat pixels = Video->pix_fmt;
  TFrameOwner frame(av_frame_alloc());
  if (!frame) CheckAv(AVERROR(ENOMEM), "picture");
  frame->format = pixels;
  frame->width = Video->width;
  frame->height = Video->height;
  constexpr int kAlign = 64;
  if (PicturePool == nullptr) {
    PictureBytes = av_image_get_buffer_size(pixels, Video->width, Video->height, kAlign);
    CheckAv(PictureBytes, "picture");
    PicturePool = av_buffer_pool_init(static_cast<size_t>(PictureBytes), nullptr);
    if (PicturePool == nullptr) CheckAv(AVERROR(ENOMEM), "picture");
  }
  frame->buf[0] = av_buffer_pool_get(PicturePool);
  if (frame->buf[0] == nullptr) CheckAv(AVERROR(ENOMEM), "picture");
  CheckAv(av_image_fill_arrays(frame->data, frame->linesize, frame->buf[0]->data, pixels, Video->width, Video->height,
                               kAlign),
          "picture");
  return frame;
}

void TMediaWriter::TState::FillBlack(AVFrame& frame) const {
  const auto pixels = static_cast<AVPixelFormat>(frame.format);
  ptrdiff_t linesizes[4];
  for (int i = 0; i < 4; ++i) linesizes[i] = frame.linesize[i];
  CheckAv(av_image_fill_black(frame.data, linesizes, pixels, Video->color_range, frame.width, frame.height), "picture");
  if (pixels == AV_PIX_FMT_BGRA) {  // opaque black: GIF's palette keeps transparency for clear pixels
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) frame.data[0][y * frame.linesize[0] + x * 4 + 3] = 0xff;
    }
  }
}

void TMediaWriter::TState::Scale(const TSource& source, AVPixelFormat target, uint8_t* const planes[4],
                                 const int strides[4]) {
  if (Scaler == nullptr || ScalerWidth != source.Width || ScalerHeight != source.Height ||
      ScalerFormat != source.Format) {
    sws_freeContext(Scaler);
    // Same size: a plain copy of every pixel. Smaller or larger: Lanczos,
    // which keeps text sharpest, accurately rounded.
    const bool same = source.Width == source.FitWidth && source.Height == source.FitHeight;
    const int flags = same ? SWS_POINT : SWS_LANCZOS | SWS_ACCURATE_RND;
    Scaler = sws_getContext(source.Width, source.Height, source.Format, source.FitWidth, source.FitHeight, target,
                            flags, nullptr, nullptr, nullptr);
    if (Scaler == nullptr) throw std::runtime_error("cannot convert a picture of that size or layout");
    ScalerWidth = source.Width;
    ScalerHeight = source.Height;
    ScalerFormat = source.Format;
  }
  const int pixelBytes = av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(target)) / 8;
  uint8_t* destination[4] = {
      planes[0] + static_cast<ptrdiff_t>(source.Top) * strides[0] + static_cast<ptrdiff_t>(source.Left) * pixelBytes,
      nullptr, nullptr, nullptr};
  const uint8_t* rows[4] = {source.Rows, nullptr, nullptr, nullptr};
  const int rowStrides[4] = {source.Stride, 0, 0, 0};
  sws_scale(Scaler, rows, rowStrides, 0, source.Height, destination, strides);
}

void TMediaWriter::TState::WithBgraRows(const std::vector<uint8_t>& bmp, bool cutShort,
                                        const std::function<void(const TBgraRows&)>& use) {
  const TSource source = ReadSource(bmp, cutShort);
  const int width = Video->width;
  if (source.Width > 0 && (source.Width != source.FitWidth || source.Height != source.FitHeight)) {
    // Scaled: through a picture of the output's size, made as the other
    // formats make theirs.
    if (!Scaled) {
      Scaled.reset(av_frame_alloc());
      if (!Scaled) CheckAv(AVERROR(ENOMEM), "picture");
      Scaled->format = AV_PIX_FMT_BGRA;
      Scaled->width = width;
      Scaled->height = Video->height;
      CheckAv(av_frame_get_buffer(Scaled.get(), 64), "picture");
    }
    if (source.FitWidth != width || source.FitHeight != Video->height) FillBlack(*Scaled);
    Scale(source, AV_PIX_FMT_BGRA, Scaled->data, Scaled->linesize);
    use([&](int y, int count, uint8_t* out, int stride) {
      for (int row = 0; row < count; ++row) {
        std::memcpy(out + static_cast<ptrdiff_t>(row) * stride,
                    Scaled->data[0] + static_cast<ptrdiff_t>(y + row) * Scaled->linesize[0],
                    static_cast<size_t>(width) * 4);
      }
    });
    return;
  }
  // Pixels as they are, made opaque, straight from the source's rows.
  const int bytes = source.Format == AV_PIX_FMT_BGR24 ? 3 : 4;
  use([&](int y, int count, uint8_t* out, int stride) {
    for (int row = 0; row < count; ++row) {
      uint8_t* to = out + static_cast<ptrdiff_t>(row) * stride;
      const int inside = y + row - source.Top;
      int x = 0;
      if (source.Width > 0 && inside >= 0 && inside < source.Height) {
        for (; x < source.Left; ++x, to += 4) std::memcpy(to, kOpaqueBlack, 4);
        const uint8_t* in = source.Rows + static_cast<ptrdiff_t>(inside) * source.Stride;
        if (bytes == 4) {  // the row as it is, then every fourth byte opaque
          std::memcpy(to, in, static_cast<size_t>(source.Width) * 4);
          for (int i = 0; i < source.Width; ++i) to[i * 4 + 3] = 0xff;
          x += source.Width;
          to += static_cast<ptrdiff_t>(source.Width) * 4;
        } else {
          for (int i = 0; i < source.Width; ++i, ++x, in += 3, to += 4) {
            to[0] = in[0];
            to[1] = in[1];
            to[2] = in[2];
            to[3] = 0xff;
          }
        }
      }
      for (; x < width; ++x, to += 4) std::memcpy(to, kOpaqueBlack, 4);
    }
  });
}

std::shared_ptr<TMediaWriter::TPicture> TMediaWriter::Convert(const std::vector<uint8_t>& bmp, bool cutShort) {
  AVCodecContext* c = F->Video;
  auto picture = std::make_shared<TPicture>();
  picture->Frame = F->NewPicture();
  AVFrame* frame = picture->Frame.get();
  if (F->Palette) {
    if (!F->PaletteMade) throw std::logic_error("a GIF picture before its palette");
    F->WithBgraRows(bmp, cutShort, [&](const TBgraRows& rows) { F->Palette->Map(rows, *frame); });
    return picture;
  }
  const TState::TSource source = F->ReadSource(bmp, cutShort);
  if (source.Width <= 0) {
    F->FillBlack(*frame);
    return picture;
  }
  const AVPixelFormat pixels = c->pix_fmt;
  const bool rgb = (av_pix_fmt_desc_get(pixels)->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  const bool fitted = source.FitWidth == c->width && source.FitHeight == c->height;
  // YUV outputs: the fitted picture's pixels (scaled, or placed off the top
  // left corner) go through an RGB canvas of the output's size, so that
  // every picture takes the one conversion to YUV.
  const auto toYuv = [&](const uint8_t* bgr, ptrdiff_t bgrStride, int bytesPerPixel, int w, int h) {
    TYuvPlanes planes;
    for (int plane = 0; plane < 3; ++plane) {
      planes.Data[plane] = frame->data[plane];
      planes.Stride[plane] = frame->linesize[plane];
    }
    planes.Width = c->width;
    planes.Height = c->height;
    planes.HalfChroma = pixels == AV_PIX_FMT_YUV420P;
    BgrToYuv709(TBgrRows{bgr, bgrStride, bytesPerPixel, w, h}, planes);
  };
  if (!rgb && source.Width == source.FitWidth && source.Height == source.FitHeight && source.Left == 0 &&
      source.Top == 0) {
    toYuv(source.Rows, source.Stride, source.Format == AV_PIX_FMT_BGR24 ? 3 : 4, source.Width, source.Height);
    return picture;
  }
  if (rgb) {
    if (!fitted) F->FillBlack(*frame);
    F->Scale(source, pixels, frame->data, frame->linesize);
    return picture;
  }
  F->Canvas.assign(static_cast<size_t>(c->width) * static_cast<size_t>(c->height) * 4, 0);
  uint8_t* const canvas[4] = {F->Canvas.data(), nullptr, nullptr, nullptr};
  const int canvasStrides[4] = {c->width * 4, 0, 0, 0};
  F->Scale(source, AV_PIX_FMT_BGR0, canvas, canvasStrides);
  toYuv(F->Canvas.data(), c->width * 4, 4, c->width, c->height);
  return picture;
}

void TMediaWriter::WritePicture(const TPicture& picture, int64_t pts, int64_t duration) {
  // A GIF frame's delay is 16 bits of centiseconds (655.35 s), and MP4 keeps
  // a sample's duration in 32 bits of its own finer ticks: a picture that
  // stays longer is the same picture again, as often as it takes (for the
  // video formats once an hour, which costs their encoders next to nothing).
  const int64_t longest = F->Palette ? 65535 : int64_t{3600} * VideoTicksPerSecond();
  if (duration > longest) {
    for (int64_t done = 0; done < duration; done += longest) {
      WritePicture(picture, pts + done, std::min(longest, duration - done));
    }
    return;
  }
  TFrameOwner frame(av_frame_clone(picture.Frame.get()));
  if (!frame) CheckAv(AVERROR(ENOMEM), "picture");
  frame->pts = pts;
  frame->pict_type = AV_PICTURE_TYPE_NONE;
  F->Durations[pts] = duration;
  // GIF gives its last picture the delay of the one before unless told.
  if (F->Palette) av_opt_set_int(F->Format->priv_data, "final_delay", duration, 0);
  F->Encode(F->Video, F->VideoStream, frame.get());
}

bool TMediaWriter::NeedsPalette() const { return F->Palette != nullptr; }

void TMediaWriter::CountColours(const std::vector<uint8_t>& bmp, bool cutShort, int times) {
  if (!F->Palette || F->PaletteMade) throw std::logic_error("colours counted for no palette");
  F->WithBgraRows(bmp, cutShort, [&](const TBgraRows& rows) { F->Palette->Count(rows, times); });
}

void TMediaWriter::MakePalette() {
  if (!F->Palette || F->PaletteMade) throw std::logic_error("no palette to make");
  F->Palette->Make();
  F->PaletteMade = true;
}

void TMediaWriter::WriteVoice(const int16_t* samples, std::size_t count) {
  if (F->Audio == nullptr || count == 0) return;
  F->VoiceIn += static_cast<int64_t>(count);
  const int out = swr_get_out_samples(F->Resampler, static_cast<int>(count));
  std::vector<uint8_t> buffer(static_cast<size_t>(out + 32) *
                              static_cast<size_t>(av_get_bytes_per_sample(F->Audio->sample_fmt)));
  uint8_t* planes[1] = {buffer.data()};
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(samples)};
  const int got = swr_convert(F->Resampler, planes, out + 32, in, static_cast<int>(count));
  CheckAv(got, "resampling the voice");
  CheckAv(av_audio_fifo_write(F->Fifo, reinterpret_cast<void**>(planes), got), "voice buffer");
  F->EncodeAudio(false);
}

int64_t TMediaWriter::VoiceSamplesWritten() const { return F->VoiceIn; }

void TMediaWriter::WriteSubtitle(int64_t startMs, int64_t endMs, const std::string& text) {
  if (F->SubtitleStream == nullptr || endMs <= startMs || text.empty()) return;
  std::string sample = text.substr(0, 65535);
  for (char& c : sample) {
    if (c == '\r') c = ' ';
  }
  const bool timedText = F->SubtitleStream->codecpar->codec_id == AV_CODEC_ID_MOV_TEXT;
  const int size = static_cast<int>(sample.size()) + (timedText ? 2 : 0);
  av_packet_unref(F->Packet);
  CheckAv(av_new_packet(F->Packet, size), "text");
  uint8_t* at = F->Packet->data;
  if (timedText) {  // a 3GPP text sample: its length, big-endian, then the text
    *at++ = static_cast<uint8_t>(sample.size() >> 8);
    *at++ = static_cast<uint8_t>(sample.size() & 0xFF);
  }
  std::memcpy(at, sample.data(), sample.size());
  F->Packet->pts = F->Packet->dts = startMs;
  F->Packet->duration = endMs - startMs;
  F->Packet->stream_index = F->SubtitleStream->index;
  av_packet_rescale_ts(F->Packet, AVRational{1, 1000}, F->SubtitleStream->time_base);
  CheckAv(av_interleaved_write_frame(F->Format, F->Packet), "writing");
}

void TMediaWriter::Finish() {
  // No picture comes any more: the pool's memory is the encoder's to use.
  av_buffer_pool_uninit(&F->PicturePool);
  if (F->Video != nullptr) F->Encode(F->Video, F->VideoStream, nullptr);
  if (F->Audio != nullptr) {
    for (;;) {
      const int out = swr_get_out_samples(F->Resampler, 0);
      if (out <= 0) break;
      std::vector<uint8_t> buffer(static_cast<size_t>(out) *
                                  static_cast<size_t>(av_get_bytes_per_sample(F->Audio->sample_fmt)));
      uint8_t* planes[1] = {buffer.data()};
      const int got = swr_convert(F->Resampler, planes, out, nullptr, 0);
      CheckAv(got, "resampling the voice");
      if (got <= 0) break;
      CheckAv(av_audio_fifo_write(F->Fifo, reinterpret_cast<void**>(planes), got), "voice buffer");
    }
    F->EncodeAudio(true);
    F->Encode(F->Audio, F->AudioStream, nullptr);
  }
  CheckAv(av_write_trailer(F->Format), "writing the end of the file");
  CheckAv(avio_closep(&F->Format->pb), "closing the file");
  F->Finished = true;
}

}  // namespace tvr
