// Decode-to-picture throughput on a session recording, side by side:
//   fast      the player's path: inflate once into the image, apply deltas in
//             place, redo only the changed rows of the picture
//   straight  inflate in 4096-byte chunks, build each image in a scratch
//             buffer and copy it back, read the whole BMP for every picture
//   zmbv      FFmpeg's ZMBV decoder on the same screenshots (bgr0 frames)
// and the view's redraw of a shrunk picture, whole or only the changed rows.
//
//   tvr-bench-decode --session=S.tvr [--zmbv=S.avi] [--markdown=OUT.md --values=OUT]
//                    [google benchmark flags]
//
// Each pass plays every frame of the session from the first key frame; the
// process CPU time of key frames and of delta frames is kept apart and
// reported as counters (frames and image bytes per second, time per frame).
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <string>
#include <time.h>
#include <vector>

#include "bench/AviPackets.h"
#include "bench/Session.h"
#include "bench/ZmbvDecoder.h"
#include "image/BmpImage.h"
#include "image/BmpPicture.h"
#include "core/DesktopUnZip.h"
#include "equality/ReferenceUnZip.h"
#include "core/TvrFormat.h"
#include "view/RepaintArea.h"

using namespace tvr;
using namespace tvr::bench;

namespace {

// CPU time of the process (Qt may hand work to threads of its own): the
// machine may be busy with other work, and time spent waiting for a core is
// none of the decoder's cost.
struct TClock {
  // Seconds from an unspecified start, so only the difference between two readings means anything.
  static double now() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
  }
};

// Totals for one pass or for a whole benchmark run. Key and delta frames are kept apart because
// their costs differ too much for one average to describe both.
struct TTimes {
  double KeySeconds = 0;
  double DeltaSeconds = 0;
  int64_t Keys = 0;
  int64_t Deltas = 0;

  std::vector<double> DeltaEach;  // seconds, to find the typical delta frame

  // The conditional expressions yield the members themselves, so the same two statements update
  // either the key or the delta side. Only delta frames are also stored one by one, for
  // DeltaMedian.
  void Add(bool key, double from, double to) {
    (key ? KeySeconds : DeltaSeconds) += to - from;
    ++(key ? Keys : Deltas);
    if (!key) DeltaEach.push_back(to - from);
  }
  // Joins the single delta times as well as the sums, so the median is taken over the delta frames
  // of the added passes together, not over one median per pass.
  void Add(const TTimes& pass) {
    KeySeconds += pass.KeySeconds, DeltaSeconds += pass.DeltaSeconds;
    Keys += pass.Keys, Deltas += pass.Deltas;
    DeltaEach.insert(DeltaEach.end(), pass.DeltaEach.begin(), pass.DeltaEach.end());
  }
  double DeltaMedian() const {
    if (DeltaEach.empty()) return 0;
    // nth_element reorders its input, so it works on a copy and DeltaEach keeps its order. With an
    // even count the upper middle value is taken: of four times, index 2, the third smallest.
    std::vector<double> sorted = DeltaEach;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
  }
  double Seconds() const { return KeySeconds + DeltaSeconds; }
};

// Turns the totals into the counters that WriteSummary later looks up by these names. For example,
// 100 key frames in 2 s with images of 6,000,000 bytes give key_fps 50, key_MBps 300 and key_ms
// 20. A kind of frame that did not occur reports 0 instead of dividing by zero.
void Report(benchmark::State& state, const TTimes& t, double imageBytes) {
  auto rate = [](int64_t n, double s) { return s > 0 ? double(n) / s : 0.0; };
  state.counters["key_fps"] = rate(t.Keys, t.KeySeconds);
  state.counters["delta_fps"] = rate(t.Deltas, t.DeltaSeconds);
  state.counters["key_MBps"] = rate(t.Keys, t.KeySeconds) * imageBytes / 1e6;
  state.counters["delta_MBps"] = rate(t.Deltas, t.DeltaSeconds) * imageBytes / 1e6;
  state.counters["key_ms"] = t.Keys ? t.KeySeconds / double(t.Keys) * 1e3 : 0.0;
  state.counters["delta_us"] = t.Deltas ? t.DeltaSeconds / double(t.Deltas) * 1e6 : 0.0;
  state.counters["delta_median_us"] = t.DeltaMedian() * 1e6;
}

// The benchmark functions receive nothing but the State, so their input comes through globals that
// main fills before the run. This one points at a local of main, which outlives the benchmarks.
const TSession* gSession = nullptr;
std::vector<std::vector<uint8_t>> gZmbv;  // packets, each followed by padding
// Packet lengths without the padding, under the same index as gZmbv; the two vectors must grow
// together.
std::vector<int> gZmbvSizes;

// One iteration replays the whole session. The decoder and the picture are both reset first, so no
// pass starts from the last image of the pass before.
void BM_Fast(benchmark::State& state) {
  const TSession& s = *gSession;
  TDesktopUnZip decoder;
  TBmpPicture picture;
  QImage shown;  // the view holds the newest picture, as the player's does
  TTimes total;
  for (auto _ : state) {
    decoder.Reset();
    picture.Reset();
    TTimes pass;
    for (const TSessionFrame& f : s.Frames) {
      const auto t0 = TClock::now();
      decoder.DecodePayload(f.Kind, f.Payload.data(), static_cast<int64_t>(f.Payload.size()));
      TBmpPicture::TUpdate update = picture.Update(decoder);
      // The clock is read before the image is handed over, so replacing the previously shown
      // picture is not counted as decoding.
      const auto t1 = TClock::now();
      shown = std::move(update.Image);
      pass.Add(f.Kind == rkKeyFrame, t0, t1);
    }
    // The iteration's time is the sum of the per-frame intervals, which leaves the bookkeeping
    // between frames out. UseManualTime in main makes the library rely on this call in each
    // iteration.
    state.SetIterationTime(pass.Seconds());
    total.Add(pass);
  }
  Report(state, total, double(s.ImageBytes));
}

// Same loop and same timing limits as BM_Fast, so the two compare directly. Here nothing is
// carried over from one picture to the next: a new QImage is loaded from the complete BMP for each
// frame.
void BM_Straight(benchmark::State& state) {
  const TSession& s = *gSession;
  TReferenceUnZip decoder;
  QImage shown;
  TTimes total;
  for (auto _ : state) {
    decoder.Reset();
    TTimes pass;
    for (const TSessionFrame& f : s.Frames) {
      const auto t0 = TClock::now();
      decoder.DecodePayload(f.Kind, f.Payload.data(), static_cast<int64_t>(f.Payload.size()));
      QImage image = LoadBmpImage(decoder.Frame().Data(), size_t(decoder.Frame().Size()), decoder.CutShort());
      const auto t1 = TClock::now();
      shown = std::move(image);
      pass.Add(f.Kind == rkKeyFrame, t0, t1);
    }
    state.SetIterationTime(pass.Seconds());
    total.Add(pass);
  }
  Report(state, total, double(s.ImageBytes));
}

void BM_Zmbv(benchmark::State& state) {
  const TSession& s = *gSession;
  TZmbvDecoder decoder(s.Width, s.Height);
  TTimes total;
  for (auto _ : state) {
    // One decoder serves all iterations; flushing takes the place of building a new one, whose
    // setup would otherwise be repeated in each pass.
    decoder.Flush();
    TTimes pass;
    for (size_t i = 0; i < gZmbv.size(); ++i) {
      const auto t0 = TClock::now();
      decoder.Decode(gZmbv[i].data(), gZmbvSizes[i]);
      const auto t1 = TClock::now();
      const AVFrame* frame = &decoder.Frame();
      // Marks the decoded frame as used, since nothing here reads its pixels. It stands after the
      // second clock reading and adds nothing to the time.
      benchmark::DoNotOptimize(frame);
      // The packet itself tells whether it is a key frame, so the ZMBV figures are split by that
      // stream's own key frames, not by those of the session.
      pass.Add(IsZmbvKeyFrame(gZmbv[i]), t0, t1);
    }
    state.SetIterationTime(pass.Seconds());
    total.Add(pass);
  }
  Report(state, total, double(s.ImageBytes));
}

// The image control's paint, shrunk to 2/3 (a 1080p picture in a 1280-wide
// view): the whole control, or only the rows a typed character reaches.
QImage gPicture;

// The picture is scaled to the full screen rectangle whatever the clip, so both paint benchmarks
// draw at the same scale and differ only in how many pixels the clip lets through.
void Paint(QImage& screen, const QRect& clip) {
  QPainter painter(&screen);
  painter.setClipRect(clip);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(screen.rect(), gPicture);
}

void BM_PaintWhole(benchmark::State& state) {
  // Integer arithmetic: a 1920 x 1080 picture gives a 1280 x 720 screen.
  QImage screen(gPicture.width() * 2 / 3, gPicture.height() * 2 / 3, QImage::Format_RGB32);
  for (auto _ : state) Paint(screen, screen.rect());
}

void BM_PaintChangedRows(benchmark::State& state) {
  QImage screen(gPicture.width() * 2 / 3, gPicture.height() * 2 / 3, QImage::Format_RGB32);
  // For a 1920 x 1080 picture this is the cell at (640, 540), in picture coordinates. The area to
  // redraw is worked out once, before the loop, so its cost is not part of the measured redraw.
  const QRect typed(gPicture.width() / 3, gPicture.height() / 2, 9, 17);  // one character cell
  const QRect area = RepaintArea(typed, gPicture.size(), screen.size());
  for (auto _ : state) Paint(screen, area);
  state.counters["rows"] = area.height();
}

// Shows the runs as usual and keeps the median of each benchmark's
// repetitions (or its only run) for the summary.
class TSummaryReporter : public benchmark::ConsoleReporter {
 public:
  // With repetitions, single runs overwrite one another until the median arrives; FHasMedian then
  // keeps a later single run from replacing it. Without repetitions there is no median and the
  // only run stays.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // The bare registered name, without suffixes such as the one for manual time, so that
      // lookups like "decode/fast" match.
      const std::string& name = r.run_name.function_name;
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        FRuns[name] = r;
        FHasMedian[name] = true;
      } else if (r.run_type == Run::RT_Iteration && !FHasMedian[name]) {
        FRuns[name] = r;
      }
    }
  }
  // Returns null for a benchmark that did not run, for instance one left out by a filter flag. The
  // pointer refers into FRuns and is valid as long as the reporter lives.
  const Run* Find(const std::string& name) const {
    const auto it = FRuns.find(name);
    return it == FRuns.end() ? nullptr : &it->second;
  }
  // A missing run and a missing counter both read as 0, which lets WriteSummary ask for figures
  // without checking first.
  double Counter(const std::string& name, const std::string& counter) const {
    const Run* r = Find(name);
    if (!r) return 0;
    const auto it = r->counters.find(counter);
    return it == r->counters.end() ? 0.0 : it->second.value;
  }

 private:
  std::map<std::string, Run> FRuns;
  std::map<std::string, bool> FHasMedian;
};

std::string Fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

// The decoding and redraw tables in Markdown, and the figures the goals are
// judged by as name=value lines.
void WriteSummary(const TSummaryReporter& r, const TSession& s, const std::string& markdownPath,
                  const std::string& valuesPath) {
  const double mb = double(s.ImageBytes) / 1e6;
  std::ofstream md(markdownPath);
  md << "### Decoding to a displayable picture\n\n"
     << "Session: " << s.Width << " x " << s.Height << ", " << s.KeyFrames << " key frames, " << s.DeltaFrames
     << " delta frames; image " << s.ImageBytes << " bytes (" << Fixed(mb, 2)
     << " MB, the decoded BMP file; the same figure is used for every path). Process CPU time, median of the"
     << " repetitions, all paths measured in one run, interleaved.\n\n"
     << "| path | key frames/s | key MB/s | ms per key frame | delta frames/s | delta MB/s | us per delta frame"
     << " | median us per delta frame |\n"
     << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
  const std::pair<const char*, const char*> paths[] = {
      {"decode/fast", "player: inflate once, deltas in place, changed rows only"},
      {"decode/straight", "straightforward: 4096-byte chunks, scratch image + copy back, whole BMP read"},
      {"decode/zmbv", "FFmpeg ZMBV decoder (bgr0), same screenshots"}};
  for (const auto& [name, label] : paths) {
    // A path that was not measured gets no row, as happens to ZMBV when no AVI file was given.
    if (!r.Find(name)) continue;
    md << "| " << label << " | " << Fixed(r.Counter(name, "key_fps"), 1) << " | "
       << Fixed(r.Counter(name, "key_MBps"), 0) << " | " << Fixed(r.Counter(name, "key_ms"), 2) << " | "
       << Fixed(r.Counter(name, "delta_fps"), 0) << " | " << Fixed(r.Counter(name, "delta_MBps"), 0) << " | "
       << Fixed(r.Counter(name, "delta_us"), 1) << " | " << Fixed(r.Counter(name, "delta_median_us"), 1) << " |\n";
  }
  // Divides a's counter by b's: 3000 delta frames/s against 500 gives 6. If b was not measured the
  // result is 0, so a ratio of 0 in the output means there was nothing to compare with.
  auto ratio = [&](const char* a, const char* b, const char* counter) {
    const double den = r.Counter(b, counter);
    return den > 0 ? r.Counter(a, counter) / den : 0.0;
  };
  const double deltaVsStraight = ratio("decode/fast", "decode/straight", "delta_fps");
  const double deltaVsZmbv = ratio("decode/fast", "decode/zmbv", "delta_fps");
  const double keyVsStraight = ratio("decode/fast", "decode/straight", "key_fps");
  const double keyVsZmbv = ratio("decode/fast", "decode/zmbv", "key_fps");
  // The names are swapped compared with the lines above because this counter is a time, where less
  // is better. A ZMBV median of 200 us against 50 us for the player gives 4, read as "4x less
  // time".
  const double medianVsZmbv = ratio("decode/zmbv", "decode/fast", "delta_median_us");
  md << "\nRatios (player path over the other): delta frames " << Fixed(deltaVsStraight, 1)
     << "x the straightforward path, " << Fixed(deltaVsZmbv, 1) << "x ZMBV; key frames " << Fixed(keyVsStraight, 2)
     << "x the straightforward path, " << Fixed(keyVsZmbv, 2) << "x ZMBV. The typical (median) delta frame takes "
     << Fixed(medianVsZmbv, 1) << "x less time than ZMBV's; the mean is held up by the frames in which the terminal"
     << " scrolled and most of the screen was rewritten.\n\n";

  const benchmark::BenchmarkReporter::Run* whole = r.Find("paint/whole");
  const benchmark::BenchmarkReporter::Run* rows = r.Find("paint/changed_rows");
  // The table compares the two redraws, so it is left out unless both were run.
  if (whole && rows) {
    md << "### Redrawing the view\n\n"
       << "The " << s.Width << " x " << s.Height << " picture drawn smoothed into a " << s.Width * 2 / 3 << " x "
       << s.Height * 2 / 3 << " control (process CPU time per redraw).\n\n"
       << "| redraw | us |\n|---|---:|\n"
       << "| whole control | " << Fixed(whole->GetAdjustedCPUTime(), 0) << " |\n"
       << "| rows reached by one typed character (" << Fixed(r.Counter("paint/changed_rows", "rows"), 0) << " rows) | "
       << Fixed(rows->GetAdjustedCPUTime(), 1) << " |\n\n";
  }

  std::ofstream values(valuesPath);
  values << "delta_vs_straight=" << Fixed(deltaVsStraight, 2) << "\n"
         << "delta_vs_zmbv=" << Fixed(deltaVsZmbv, 2) << "\n"
         << "key_vs_straight=" << Fixed(keyVsStraight, 2) << "\n"
         << "key_vs_zmbv=" << Fixed(keyVsZmbv, 2) << "\n"
         << "fast_delta_us=" << Fixed(r.Counter("decode/fast", "delta_us"), 1) << "\n";
}

// Returns the value of the first --name=value argument and removes it from argv, so the Qt and
// benchmark parsers that run later do not see it. An absent flag and one with an empty value both
// give an empty string.
std::string TakeFlag(int& argc, char** argv, const char* name) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
      std::string value = argv[i] + prefix.size();
      // Closes the gap by moving later arguments down one place: from {prog, --session=S, --x} it
      // leaves {prog, --x} and argc 2. The value was copied before this, as its slot is
      // overwritten.
      for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
      --argc;
      return value;
    }
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const std::string sessionPath = TakeFlag(argc, argv, "session");
  const std::string zmbvPath = TakeFlag(argc, argv, "zmbv");
  const std::string markdownPath = TakeFlag(argc, argv, "markdown");
  const std::string valuesPath = TakeFlag(argc, argv, "values");
  if (sessionPath.empty()) {
    std::fprintf(stderr, "usage: %s --session=S.tvr [--zmbv=S.avi] [benchmark flags]\n", argv[0]);
    return 2;
  }
  // Lets the bench run without a display. The platform is chosen when QGuiApplication is
  // constructed, so this must come first; a value already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);

  TSession session;
  try {
    session = LoadSession(sessionPath);
    if (!zmbvPath.empty()) {
      for (TAviPacket& p : ReadAviVideoPackets(zmbvPath)) {
        // Noted before the resize, because afterwards the length would include the padding and the
        // decoder would be given those zeros as packet data.
        gZmbvSizes.push_back(static_cast<int>(p.Data.size()));
        p.Data.resize(p.Data.size() + TZmbvDecoder::kPadding, 0);
        gZmbv.push_back(std::move(p.Data));
      }
    }
    // The paint benchmarks need one finished picture, so the session's first frame is decoded
    // here. This relies on the session holding at least one frame. The decoder and picture are
    // local to this block; the decode benchmarks build their own.
    TDesktopUnZip decoder;
    TBmpPicture picture;
    const TSessionFrame& first = session.Frames.front();
    decoder.DecodePayload(first.Kind, first.Payload.data(), static_cast<int64_t>(first.Payload.size()));
    gPicture = picture.Update(decoder).Image;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvr-bench-decode: %s\n", e.what());
    return 1;
  }
  gSession = &session;
  benchmark::AddCustomContext("session", sessionPath);
  benchmark::AddCustomContext("session_size", std::to_string(session.Width) + "x" + std::to_string(session.Height));
  benchmark::AddCustomContext("session_image_bytes", std::to_string(session.ImageBytes));
  benchmark::AddCustomContext("session_key_frames", std::to_string(session.KeyFrames));
  benchmark::AddCustomContext("session_delta_frames", std::to_string(session.DeltaFrames));
  benchmark::AddCustomContext("zmbv_packets", std::to_string(gZmbv.size()));

  // The names are also the keys WriteSummary searches for, so a rename has to be made there too.
  benchmark::RegisterBenchmark("decode/fast", BM_Fast)->UseManualTime()->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("decode/straight", BM_Straight)->UseManualTime()->Unit(benchmark::kMillisecond);
  if (!gZmbv.empty()) {
    benchmark::RegisterBenchmark("decode/zmbv", BM_Zmbv)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  // Counts the CPU time of the whole process, including threads Qt may use, which matches what
  // TClock measures for the decode benchmarks.
  benchmark::RegisterBenchmark("paint/whole", BM_PaintWhole)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("paint/changed_rows", BM_PaintChangedRows)
      ->MeasureProcessCPUTime()
      ->Unit(benchmark::kMicrosecond);
  TSummaryReporter reporter;
  // Takes the place of the default console output, which is why TSummaryReporter passes the runs
  // on to its base class.
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The summary depends on --markdown: without it --values has no effect, while --markdown alone
  // sends the values to /dev/null.
  if (!markdownPath.empty())
    WriteSummary(reporter, session, markdownPath, valuesPath.empty() ? "/dev/null" : valuesPath);
  return 0;
}
