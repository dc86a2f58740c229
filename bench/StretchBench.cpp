// Voice time-stretch candidates weighed against each other: libavfilter's
// atempo (two in a chain below 0.5), Rubber Band (real-time mode, R2 and R3
// engines) and Sonic. Each is fed 8000 Hz mono 16-bit voice in 20 ms slices,
// as the player feeds it, at the speeds the player offers. Printed per
// candidate and speed: the cost (input samples per second of CPU), the
// length of the output against the input's divided by the speed, and the
// dominant frequency of a test tone against the tone's.
//
//   tvr-bench-stretch [SECONDS]
//
// TVoiceStretch (voicedec/VoiceStretch.h) is the chosen one; bench/results.md
// has the figures and the reason.

#include <sonic.h>

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "voicedec/VoiceStretch.h"

namespace {

constexpr int kRate = 8000;
constexpr size_t kSlice = 160;  // 20 ms

// The contract Run relies on: Push appends whatever output is ready, which may be nothing, and
// Flush ends the input and appends the rest. An object serves one signal at one speed, as nothing
// here resets it after Flush.
class TStretcher {
 public:
  virtual ~TStretcher() = default;
  virtual void Push(const int16_t* samples, size_t count, std::vector<int16_t>& out) = 0;
  virtual void Flush(std::vector<int16_t>& out) = 0;
  // Samples at the output's start that stand for no input (latency padding).
  virtual size_t LeadIn() const { return 0; }
};

// Runs the samples through a filter graph: a buffer source, one or two atempo filters, and a
// buffer sink that Drain empties.
class TAtempo final : public TStretcher {
 public:
  explicit TAtempo(double speed) {
    FGraph = avfilter_graph_alloc();
    char args[128];
    // With a time base of one sample, a frame's pts is simply the number of samples sent before
    // it: 0, 160, 320 and so on.
    std::snprintf(args, sizeof args, "time_base=1/%d:sample_rate=%d:sample_fmt=s16:channel_layout=mono", kRate, kRate);
    Check(avfilter_graph_create_filter(&FSource, avfilter_get_by_name("abuffer"), "in", args, nullptr, FGraph));
    Check(avfilter_graph_create_filter(&FSink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, FGraph));
    AVFilterContext* last = FSource;
    // atempo takes 0.5 .. 100: two halves of the speed below 0.5.
    const int stages = speed < 0.5 ? 2 : 1;
    // Tempos in a chain multiply, so each of two stages takes the square root: a speed of 0.25
    // becomes 0.5 twice, just inside the filter's range.
    const double each = stages == 2 ? std::sqrt(speed) : speed;
    for (int i = 0; i < stages; ++i) {
      AVFilterContext* tempo = nullptr;
      const std::string tempoArgs = "tempo=" + std::to_string(each);
      Check(avfilter_graph_create_filter(&tempo, avfilter_get_by_name("atempo"), ("tempo" + std::to_string(i)).c_str(),
                                         tempoArgs.c_str(), nullptr, FGraph));
      Check(avfilter_link(last, 0, tempo, 0));
      last = tempo;
    }
    Check(avfilter_link(last, 0, FSink, 0));
    // Configuring checks the links and settles the formats, so it has to follow the last link and
    // precede the first frame.
    Check(avfilter_graph_config(FGraph, nullptr));
    FFrame = av_frame_alloc();
  }
  ~TAtempo() override {
    av_frame_free(&FFrame);
    // Freeing the graph frees the filters in it, which is why the source and the sink are not
    // freed on their own.
    avfilter_graph_free(&FGraph);
  }
  void Push(const int16_t* samples, size_t count, std::vector<int16_t>& out) override {
    AVFrame* in = av_frame_alloc();
    in->format = AV_SAMPLE_FMT_S16;
    in->sample_rate = kRate;
    av_channel_layout_default(&in->ch_layout, 1);
    in->nb_samples = static_cast<int>(count);
    in->pts = FPts;
    FPts += static_cast<int64_t>(count);
    // The buffer's size is worked out from the format, channel layout and sample count, so those
    // must be set first.
    Check(av_frame_get_buffer(in, 0));
    std::copy(samples, samples + count, reinterpret_cast<int16_t*>(in->data[0]));
    // The source takes over the frame's data and leaves the frame blank; the empty frame itself is
    // still ours to free.
    Check(av_buffersrc_add_frame(FSource, in));
    av_frame_free(&in);
    Drain(out);
  }
  void Flush(std::vector<int16_t>& out) override {
    // A null frame marks the end of the stream, which makes atempo give up the samples it still
    // holds.
    Check(av_buffersrc_add_frame(FSource, nullptr));
    Drain(out);
  }

 private:
  static void Check(int code) {
    if (code < 0) throw std::runtime_error("libavfilter: " + std::to_string(code));
  }
  void Drain(std::vector<int16_t>& out) {
    // A negative code is the normal way out here, meaning either that more input is needed or that
    // the stream has ended, so it is not passed to Check.
    while (av_buffersink_get_frame(FSink, FFrame) >= 0) {
      const auto* data = reinterpret_cast<const int16_t*>(FFrame->data[0]);
      out.insert(out.end(), data, data + FFrame->nb_samples);
      av_frame_unref(FFrame);
    }
  }
  AVFilterGraph* FGraph = nullptr;
  AVFilterContext* FSource = nullptr;
  AVFilterContext* FSink = nullptr;
  AVFrame* FFrame = nullptr;
  int64_t FPts = 0;
};

// The library takes a time ratio, output length over input length, hence the inverse of the speed:
// 0.25 becomes 4 and 2 becomes 0.5.
class TRubberBand final : public TStretcher {
 public:
  TRubberBand(double speed, bool finer)
      : FStretcher(kRate, 1,
                   RubberBand::RubberBandStretcher::OptionProcessRealTime |
                       (finer ? RubberBand::RubberBandStretcher::OptionEngineFiner
                              : RubberBand::RubberBandStretcher::OptionEngineFaster),
                   1.0 / speed) {
    // Pad the start as the library asks so the output starts with the input.
    const size_t pad = FStretcher.getPreferredStartPad();
    std::vector<float> zeros(pad, 0.0f);
    const float* channels[1] = {zeros.data()};
    if (pad > 0) FStretcher.process(channels, pad, false);
    // This many output samples come before the real start. LeadIn reports them, and Run cuts them
    // off once the output is complete.
    FDelay = FStretcher.getStartDelay();
  }
  void Push(const int16_t* samples, size_t count, std::vector<int16_t>& out) override {
    FIn.resize(count);
    for (size_t i = 0; i < count; ++i) FIn[i] = samples[i] / 32768.0f;
    const float* channels[1] = {FIn.data()};
    FStretcher.process(channels, count, false);
    Drain(out);
  }
  void Flush(std::vector<int16_t>& out) override {
    const float* channels[1] = {FIn.data()};
    // No samples, only the final flag, so the library releases its tail.
    FStretcher.process(channels, 0, true);
    Drain(out);
  }
  size_t LeadIn() const override { return FDelay; }

 private:
  void Drain(std::vector<int16_t>& out) {
    // The count is asked for again after each retrieval, and both 0 (nothing ready) and -1
    // (finished) end the loop.
    for (int available = FStretcher.available(); available > 0; available = FStretcher.available()) {
      FOut.resize(static_cast<size_t>(available));
      float* channels[1] = {FOut.data()};
      const size_t got = FStretcher.retrieve(channels, FOut.size());
      for (size_t i = 0; i < got; ++i) {
        // The upper limit is one step below 1.0, since 1.0 * 32768 would be 32768, one more than
        // an int16_t can hold.
        out.push_back(static_cast<int16_t>(std::lrint(std::clamp(FOut[i], -1.0f, 32767.0f / 32768.0f) * 32768.0f)));
      }
    }
  }
  RubberBand::RubberBandStretcher FStretcher;
  std::vector<float> FIn, FOut;
  size_t FDelay = 0;
};

class TSonic final : public TStretcher {
 public:
  explicit TSonic(double speed) : FStream(sonicCreateStream(kRate, 1)) {
    sonicSetSpeed(FStream, static_cast<float>(speed));
  }
  ~TSonic() override { sonicDestroyStream(FStream); }
  void Push(const int16_t* samples, size_t count, std::vector<int16_t>& out) override {
    sonicWriteShortToStream(FStream, const_cast<short*>(samples), static_cast<int>(count));
    Drain(out);
  }
  void Flush(std::vector<int16_t>& out) override {
    sonicFlushStream(FStream);
    Drain(out);
  }

 private:
  void Drain(std::vector<int16_t>& out) {
    for (int available = sonicSamplesAvailable(FStream); available > 0; available = sonicSamplesAvailable(FStream)) {
      const size_t at = out.size();
      out.resize(at + static_cast<size_t>(available));
      // The vector is grown to the announced count, then cut back to what was really read. That
      // happens before the break, so no unread zeros are left at the end, and the break stops a
      // loop that makes no progress.
      const int got = sonicReadShortFromStream(FStream, out.data() + at, available);
      out.resize(at + static_cast<size_t>(std::max(got, 0)));
      if (got <= 0) break;
    }
  }
  sonicStream FStream;
};

// The project's own wrapper (Sonic, with speed 1 passed straight through).
class TProject final : public TStretcher {
 public:
  explicit TProject(double speed) : FStretch(kRate, speed) {}
  void Push(const int16_t* samples, size_t count, std::vector<int16_t>& out) override {
    FStretch.Push(samples, count, out);
  }
  void Flush(std::vector<int16_t>& out) override { FStretch.Flush(out); }

 private:
  tvr::TVoiceStretch FStretch;
};

// A name that matches none of the four gets the project's wrapper; main's "TVoiceStretch" arrives
// that way.
std::unique_ptr<TStretcher> Make(const std::string& name, double speed) {
  if (name == "atempo") return std::make_unique<TAtempo>(speed);
  if (name == "rubberband-r2") return std::make_unique<TRubberBand>(speed, false);
  if (name == "rubberband-r3") return std::make_unique<TRubberBand>(speed, true);
  if (name == "sonic") return std::make_unique<TSonic>(speed);
  return std::make_unique<TProject>(speed);
}

// A voice-like test signal: a 200 Hz fundamental with falling harmonics,
// its loudness swelling at syllable pace (4 Hz), and the test tone alone.
std::vector<int16_t> VoiceLike(size_t count) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0;
    // Twelve harmonics reach 2400 Hz, below the 4000 Hz limit of the sample rate. Their amplitudes
    // add up to at most about 3.1, so times 6000 the sum stays under 18700 and fits 16 bits.
    for (int h = 1; h <= 12; ++h) v += std::sin(2 * M_PI * 200.0 * h * t) / h;
    v *= 0.5 + 0.5 * std::sin(2 * M_PI * 4.0 * t);
    out[i] = static_cast<int16_t>(std::lrint(v * 6000));
  }
  return out;
}

std::vector<int16_t> Tone(size_t count, double hz) {
  std::vector<int16_t> out(count);
  for (size_t i = 0; i < count; ++i)
    out[i] = static_cast<int16_t>(std::lrint(12000 * std::sin(2 * M_PI * hz * i / kRate)));
  return out;
}

// The frequency with the most energy in the middle half of samples: a DFT
// scan in 1 Hz steps from 50 to 3000 Hz over 4096 samples, Hann-windowed.
double Dominant(const std::vector<int16_t>& samples) {
  // The middle is used to keep clear of the start and end of the stretch. The 4 s tone at speed 4
  // leaves about 8000 samples, so n is about 4000; slower speeds reach the full 4096.
  const size_t n = std::min<size_t>(4096, samples.size() / 2);
  const size_t from = samples.size() / 2 - n / 2;
  double bestHz = 0, best = -1;
  for (double hz = 50; hz <= 3000; hz += 1) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
      const double phase = 2 * M_PI * hz * i / kRate;
      // Correlating with both cosine and sine makes the power independent of the phase at which
      // the tone happens to start.
      re += w * samples[from + i] * std::cos(phase);
      im += w * samples[from + i] * std::sin(phase);
    }
    const double power = re * re + im * im;
    if (power > best) best = power, bestHz = hz;
  }
  return bestHz;
}

// firstOut: input samples fed before the first output sample came out.
std::vector<int16_t> Run(TStretcher& stretcher, const std::vector<int16_t>& in, size_t* firstOut = nullptr) {
  std::vector<int16_t> out;
  for (size_t at = 0; at < in.size(); at += kSlice) {
    stretcher.Push(in.data() + at, std::min(kSlice, in.size() - at), out);
    // Zero stands for "not seen yet", so the caller must start with 0. Output after the very first
    // slice gives 160 samples, 20 ms; if output comes only from Flush, the value stays 0. Latency
    // padding does not count as output.
    if (firstOut != nullptr && *firstOut == 0 && out.size() > stretcher.LeadIn()) *firstOut = at + kSlice;
  }
  stretcher.Flush(out);
  // The minimum guards the erase when the whole output is shorter than the lead-in.
  const size_t lead = std::min(stretcher.LeadIn(), out.size());
  out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(lead));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::vector<int16_t> voice = VoiceLike(static_cast<size_t>(seconds * kRate));
  const double toneHz = 440.0;
  const std::vector<int16_t> tone = Tone(4 * kRate, toneHz);
  std::printf(
      "| candidate | speed | cost, input samples/s (x real time) | length / expected | tone %.0f Hz heard at | first "
      "output after |\n",
      toneHz);
  std::printf("|---|---|---|---|---|---|\n");
  for (const char* name : {"atempo", "rubberband-r2", "rubberband-r3", "sonic", "TVoiceStretch"}) {
    for (const double speed : {0.25, 0.5, 1.0, 1.5, 2.0, 4.0}) {
      auto timed = Make(name, speed);
      // Building the stretcher is left out of the time; pushing, draining and flushing are in it.
      const auto start = std::chrono::steady_clock::now();
      const std::vector<int16_t> out = Run(*timed, voice);
      const double cpu = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // A fresh object, because the first has been flushed and its state belongs to the voice
      // signal.
      auto toned = Make(name, speed);
      size_t firstOut = 0;
      // A stretch that keeps the pitch leaves the tone at 440 Hz at each speed; merely playing
      // faster would move it to 880 Hz at speed 2.
      const std::vector<int16_t> toneOut = Run(*toned, tone, &firstOut);
      const double expected = voice.size() / speed;
      const double rate = voice.size() / cpu;
      std::printf("| %s | %.2f | %.3g (%.0f x) | %.3f | %.0f Hz | %.0f ms |\n", name, speed, rate, rate / kRate,
                  out.size() / expected, Dominant(toneOut), firstOut * 1000.0 / kRate);
      // Shows each row as soon as it is measured, even when the output goes to a pipe or a file.
      std::fflush(stdout);
    }
  }
  return 0;
}
