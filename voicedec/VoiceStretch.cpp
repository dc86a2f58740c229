/*
 * Changes the tempo of a mono stream by passing it through a libavfilter graph that lives from one
 * Push to the next. SetSpeed just stores the wanted speed; the next Push compares it with the
 * graph's own and retunes the graph, or flushes and replaces it. Push feeds frames and calls Drain
 * after each, so output appears as soon as the filters release it. Flush and Reset both discard
 * the graph, the first after collecting what it holds, and a later Push builds a new one when the
 * speed is not 1.
 */
#include "voicedec/VoiceStretch.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tvr {
namespace {

// Not a number is caught first because std::clamp would hand it straight back: its comparisons
// with the limits are all false.
double ClampSpeed(double speed) {
  if (std::isnan(speed)) return 1.0;
  return std::clamp(speed, TVoiceStretch::kMinSpeed, TVoiceStretch::kMaxSpeed);
}

// Library calls report failure as a negative code; zero and positive codes pass.
void Check(int code, const char* what) {
  if (code >= 0) return;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  throw std::runtime_error(std::string("voice stretch: ") + what + ": " + text);
}

// atempo takes 0.5 .. 100: below 0.5, two stages of the speed's square root.
int Stages(double speed) { return speed < 0.5 ? 2 : 1; }

// Chained stages multiply: speed 0.25 gives two stages of 0.5, and 0.36 gives two of 0.6.
std::string TempoText(double speed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", Stages(speed) == 2 ? std::sqrt(speed) : speed);
  return text;
}

}  // namespace

// abuffer -> atempo [-> atempo] -> abuffersink, 16-bit mono throughout.
struct TVoiceStretch::TGraph {
  // The graph owns the filter contexts, so Source and Sink are not freed on their own. Frame is
  // reused for each read in Drain.
  AVFilterGraph* Graph = nullptr;
  AVFilterContext* Source = nullptr;
  AVFilterContext* Sink = nullptr;
  AVFrame* Frame = nullptr;
  int StageCount = 0;
  double Speed = 0;
  int64_t Pts = 0;

  TGraph(int rate, double speed) : StageCount(Stages(speed)), Speed(speed) {
    // A constructor that throws never gets its destructor run, so a half-built graph has to be
    // freed here.
    try {
      Graph = avfilter_graph_alloc();
      Frame = av_frame_alloc();
      if (Graph == nullptr || Frame == nullptr) Check(AVERROR(ENOMEM), "allocating");
      Graph->nb_threads = 1;
      char args[160];
      // With a time base of one sample period, a frame's pts is simply the number of samples fed
      // before it.
      std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=s16:channel_layout=mono", rate, rate);
      Check(avfilter_graph_create_filter(&Source, avfilter_get_by_name("abuffer"), "in", args, nullptr, Graph),
            "abuffer");
      Check(avfilter_graph_create_filter(&Sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, Graph),
            "abuffersink");
      AVFilterContext* last = Source;
      const std::string tempo = "tempo=" + TempoText(speed);
      for (int i = 0; i < StageCount; ++i) {
        const AVFilter* atempo = avfilter_get_by_name("atempo");
        if (atempo == nullptr) throw std::runtime_error("voice stretch: libavfilter has no atempo filter");
        AVFilterContext* stage = nullptr;
        const std::string name = "tempo" + std::to_string(i);
        Check(avfilter_graph_create_filter(&stage, atempo, name.c_str(), tempo.c_str(), nullptr, Graph), "atempo");
        Check(avfilter_link(last, 0, stage, 0), "linking");
        last = stage;
      }
      // 16-bit mono out, whatever atempo would rather give.
      AVFilterContext* format = nullptr;
      Check(avfilter_graph_create_filter(&format, avfilter_get_by_name("aformat"), "format",
                                         "sample_fmts=s16:channel_layouts=mono", nullptr, Graph),
            "aformat");
      Check(avfilter_link(last, 0, format, 0), "linking");
      Check(avfilter_link(format, 0, Sink, 0), "linking");
      Check(avfilter_graph_config(Graph, nullptr), "configuring");
    } catch (...) {
      Free();
      throw;
    }
  }
  ~TGraph() { Free(); }
  // Both calls accept null and set the pointer to null, so this works at whatever point the
  // constructor stopped.
  void Free() {
    av_frame_free(&Frame);
    avfilter_graph_free(&Graph);
  }

  // A new speed with as many stages: told to the running filters. False
  // when it needs another graph.
  bool Retune(double speed) {
    // Speeds 0.3 and 0.4 share a two-stage graph, but going from 0.4 to 0.6 needs a graph with one
    // stage.
    if (Stages(speed) != StageCount) return false;
    const std::string tempo = TempoText(speed);
    for (int i = 0; i < StageCount; ++i) {
      // Must match the names given in the constructor, as commands find their filter by name.
      const std::string name = "tempo" + std::to_string(i);
      // A failure at the second stage leaves the first already changed. Speed keeps its old value
      // and Push then replaces the graph.
      if (avfilter_graph_send_command(Graph, name.c_str(), "tempo", tempo.c_str(), nullptr, 0, 0) < 0) return false;
    }
    Speed = speed;
    return true;
  }
};

TVoiceStretch::TVoiceStretch(int sampleRate, double speed) : FSampleRate(sampleRate), FSpeed(ClampSpeed(speed)) {
  if (sampleRate <= 0) throw std::runtime_error("voice stretch: sample rate " + std::to_string(sampleRate));
  // Made now so a library that cannot make it fails here, not in Push.
  if (FSpeed != 1.0) FGraph = std::make_unique<TGraph>(FSampleRate, FSpeed);
}

TVoiceStretch::~TVoiceStretch() = default;

void TVoiceStretch::SetSpeed(double speed) { FSpeed = ClampSpeed(speed); }

void TVoiceStretch::Push(const int16_t* samples, std::size_t count, std::vector<int16_t>& out) {
  // The order of the tests matters: at speed 1 the graph is dropped without trying to retune it,
  // although one stage could run at 1.
  if (FGraph && FGraph->Speed != FSpeed && (FSpeed == 1.0 || !FGraph->Retune(FSpeed))) {
    // Another number of stages, or straight through: what the old filters
    // hold comes out first.
    Flush(out);
  }
  if (FSpeed == 1.0) {
    out.insert(out.end(), samples, samples + count);
    return;
  }
  if (!FGraph) FGraph = std::make_unique<TGraph>(FSampleRate, FSpeed);
  // Limits the size of one frame, whose sample count is an int: 100000 samples go in as 65536 and
  // then 34464.
  constexpr std::size_t kPart = 1 << 16;
  while (count > 0) {
    const std::size_t part = std::min(count, kPart);
    AVFrame* in = av_frame_alloc();
    if (in == nullptr) Check(AVERROR(ENOMEM), "allocating");
    in->format = AV_SAMPLE_FMT_S16;
    in->sample_rate = FSampleRate;
    av_channel_layout_default(&in->ch_layout, 1);
    in->nb_samples = static_cast<int>(part);
    in->pts = FGraph->Pts;
    int code = av_frame_get_buffer(in, 0);
    if (code >= 0) {
      std::copy(samples, samples + part, reinterpret_cast<int16_t*>(in->data[0]));
      code = av_buffersrc_add_frame(FGraph->Source, in);  // takes the frame's data
    }
    // Freed before the code is looked at, so that a throw does not leak the frame.
    av_frame_free(&in);
    Check(code, "feeding");
    FGraph->Pts += static_cast<int64_t>(part);
    Drain(out);
    samples += part;
    count -= part;
  }
}

void TVoiceStretch::Flush(std::vector<int16_t>& out) {
  if (!FGraph) return;
  // A null frame marks the end of the stream and makes the filters release their remainder. The
  // graph takes no input after that, which is why it is dropped below.
  Check(av_buffersrc_add_frame(FGraph->Source, nullptr), "flushing");
  Drain(out);
  FGraph.reset();
}

void TVoiceStretch::Reset() { FGraph.reset(); }

void TVoiceStretch::Drain(std::vector<int16_t>& out) {
  for (;;) {
    const int code = av_buffersink_get_frame(FGraph->Sink, FGraph->Frame);
    // EAGAIN means the filters want more input, EOF that a flushed graph is empty. Both end the
    // reading normally.
    if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return;
    Check(code, "reading");
    const auto* data = reinterpret_cast<const int16_t*>(FGraph->Frame->data[0]);
    out.insert(out.end(), data, data + FGraph->Frame->nb_samples);
    // Releases the samples' buffer so that the frame can receive the next one.
    av_frame_unref(FGraph->Frame);
  }
}

}  // namespace tvr
