#include "export/GifPalette.h"

#include "export/AvCommon.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tvr {
namespace {

// A strip's BGRA: large enough that a picture of a screen's size takes a
// few strips, small beside any picture worth the trouble.
constexpr int64_t kStripBytes = int64_t{2} << 20;

using TFrameOwner = TAvFrameOwner;

struct TGraphDeleter {
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
};
using TGraphOwner = std::unique_ptr<AVFilterGraph, TGraphDeleter>;

AVFilterContext* MakeFilter(AVFilterGraph* graph, const char* filter, const char* name, const std::string& args) {
  AVFilterContext* made = nullptr;
  CheckAv(avfilter_graph_create_filter(&made, avfilter_get_by_name(filter), name, args.empty() ? nullptr : args.c_str(),
                                       nullptr, graph),
          std::string("the ") + filter + " filter");
  return made;
}

std::string BufferArgs(int width, int height, int format) {
  return "video_size=" + std::to_string(width) + "x" + std::to_string(height) + ":pix_fmt=" + std::to_string(format) +
         ":time_base=1/100:pixel_aspect=1/1";
}

}  // namespace

struct TGifPalette::TState {
  int Width = 0, Height = 0;
  int StripRows = 0;  // rows mapped at a time
  // Rows counted at a time: palettegen counts every pixel of a strip, so
  // the strips must cover the picture exactly, each of the same size (the
  // filter takes one size): the largest divisor of the height that fits.
  int CountRows = 0;
  int StripStride = 0;
  AVBufferPool* Strips = nullptr;  // one strip's BGRA each, used again
  int64_t Pts = 0;
  TGraphOwner Gather{nullptr};  // palettegen, until Make
  AVFilterContext* GatherIn = nullptr;
  AVFilterContext* GatherOut = nullptr;
  TGraphOwner Use{nullptr};  // paletteuse, from Make
  AVFilterContext* UseIn = nullptr;
  AVFilterContext* UseOut = nullptr;

  ~TState() { av_buffer_pool_uninit(&Strips); }

  // A strip of rows rows, filled by rows from y on; rows past the picture's
  // end repeat its last row.
  TFrameOwner Strip(int rows, int y, const TBgraRows& fill) {
    TFrameOwner frame(av_frame_alloc());
    if (!frame) CheckAv(AVERROR(ENOMEM), "palette");
    frame->format = AV_PIX_FMT_BGRA;
    frame->width = Width;
    frame->height = rows;
    frame->buf[0] = av_buffer_pool_get(Strips);
    if (frame->buf[0] == nullptr) CheckAv(AVERROR(ENOMEM), "palette");
    frame->data[0] = frame->buf[0]->data;
    frame->linesize[0] = StripStride;
    const int given = std::min(rows, Height - y);
    fill(y, given, frame->data[0], StripStride);
    for (int row = given; row < rows; ++row) {
      std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(row) * StripStride,
                  frame->data[0] + static_cast<ptrdiff_t>(given - 1) * StripStride, static_cast<size_t>(Width) * 4);
    }
    frame->pts = Pts++;
    return frame;
  }
};

TGifPalette::TGifPalette(int width, int height, int stripRows) : F(std::make_unique<TState>()) {
  if (width <= 0 || height <= 0) throw std::runtime_error("a GIF picture needs a size");
  F->Width = width;
  F->Height = height;
  F->StripStride = (width * 4 + 63) / 64 * 64;
  const int64_t fit = std::max<int64_t>(1, kStripBytes / F->StripStride);
  F->StripRows = static_cast<int>(std::min<int64_t>(stripRows > 0 ? stripRows : fit, height));
  F->CountRows = F->StripRows;
  while (height % F->CountRows != 0) --F->CountRows;
  F->Strips = av_buffer_pool_init(static_cast<size_t>(F->StripStride) * static_cast<size_t>(F->StripRows), nullptr);
  if (F->Strips == nullptr) CheckAv(AVERROR(ENOMEM), "palette");

  F->Gather.reset(avfilter_graph_alloc());
  if (!F->Gather) CheckAv(AVERROR(ENOMEM), "palette");
  AVFilterGraph* gather = F->Gather.get();
  F->GatherIn = MakeFilter(gather, "buffer", "in", BufferArgs(width, F->CountRows, AV_PIX_FMT_BGRA));
  AVFilterContext* generate = MakeFilter(gather, "palettegen", "palettegen", "stats_mode=full:reserve_transparent=0");
  F->GatherOut = MakeFilter(gather, "buffersink", "out", "");
  CheckAv(avfilter_link(F->GatherIn, 0, generate, 0), "palette");
  CheckAv(avfilter_link(generate, 0, F->GatherOut, 0), "palette");
  CheckAv(avfilter_graph_config(gather, nullptr), "palette");
}

TGifPalette::~TGifPalette() = default;

void TGifPalette::Count(const TBgraRows& rows, int times) {
  if (!F->Gather) throw std::logic_error("the palette is made already");
  // Each strip times over before the next: the colours are met first in
  // the same order as in whole pictures one after the other, and counted
  // as often, so the palette is the same.
  for (int y = 0; y < F->Height; y += F->CountRows) {
    TFrameOwner strip = F->Strip(F->CountRows, y, rows);
    for (int time = 0; time < times; ++time) {
      // Counted now, not queued: queued strips would add up to the picture.
      CheckAv(
          av_buffersrc_add_frame_flags(F->GatherIn, strip.get(), AV_BUFFERSRC_FLAG_PUSH | AV_BUFFERSRC_FLAG_KEEP_REF),
          "palette");
      ++strip->pts;
    }
    F->Pts = strip->pts;
  }
}

void TGifPalette::Make() {
  if (!F->Gather) throw std::logic_error("the palette is made already");
  CheckAv(av_buffersrc_add_frame(F->GatherIn, nullptr), "palette");
  TFrameOwner palette(av_frame_alloc());
  if (!palette) CheckAv(AVERROR(ENOMEM), "palette");
  CheckAv(av_buffersink_get_frame(F->GatherOut, palette.get()), "making the palette");
  F->Gather.reset();

  // Without dithering, which would speckle text.
  F->Use.reset(avfilter_graph_alloc());
  if (!F->Use) CheckAv(AVERROR(ENOMEM), "palette");
  AVFilterGraph* use = F->Use.get();
  F->UseIn = MakeFilter(use, "buffer", "in", BufferArgs(F->Width, F->StripRows, AV_PIX_FMT_BGRA));
  AVFilterContext* paletteIn =
      MakeFilter(use, "buffer", "palette", BufferArgs(palette->width, palette->height, palette->format));
  AVFilterContext* map = MakeFilter(use, "paletteuse", "paletteuse", "dither=none");
  F->UseOut = MakeFilter(use, "buffersink", "out", "");
  CheckAv(avfilter_link(F->UseIn, 0, map, 0), "palette");
  CheckAv(avfilter_link(paletteIn, 0, map, 1), "palette");
  CheckAv(avfilter_link(map, 0, F->UseOut, 0), "palette");
  CheckAv(avfilter_graph_config(use, nullptr), "palette");
  palette->pts = 0;
  CheckAv(av_buffersrc_add_frame(paletteIn, palette.get()), "palette");
  CheckAv(av_buffersrc_add_frame(paletteIn, nullptr), "palette");
}

void TGifPalette::Map(const TBgraRows& rows, AVFrame& pal8) {
  if (!F->Use) throw std::logic_error("the palette is not made yet");
  const std::string what = "mapping a picture to the palette";
  TFrameOwner mapped(av_frame_alloc());
  if (!mapped) CheckAv(AVERROR(ENOMEM), what);
  for (int y = 0; y < F->Height; y += F->StripRows) {
    TFrameOwner strip = F->Strip(F->StripRows, y, rows);
    CheckAv(av_buffersrc_add_frame_flags(F->UseIn, strip.get(), AV_BUFFERSRC_FLAG_PUSH), what);
    CheckAv(av_buffersink_get_frame(F->UseOut, mapped.get()), what);
    const int given = std::min(F->StripRows, F->Height - y);
    for (int row = 0; row < given; ++row) {
      std::memcpy(pal8.data[0] + static_cast<ptrdiff_t>(y + row) * pal8.linesize[0],
                  mapped->data[0] + static_cast<ptrdiff_t>(row) * mapped->linesize[0], static_cast<size_t>(F->Width));
    }
    if (y == 0) std::memcpy(pal8.data[1], mapped->data[1], AVPALETTE_SIZE);
    av_frame_unref(mapped.get());
  }
}

}  // namespace tvr
