// The seek bar's preview on an hour-long 1920 x 1080 session: the time from
// asking for the picture of a moment to having it, shrunk, in hand, on the
// preview's own thread and seek engine, before its checkpoints cover the
// hour and after; and a pointer sweeping the bar (a request every 10 ms)
// measured from the last request to its picture. Prints a Markdown section.
//   tvr-bench-preview HOUR.tvr [HOUR.tvr...]
// The hours are the ones tvr-bench-seek leaves in its work folder.

#include <QCoreApplication>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/PreviewMaker.h"
#include "app/SeekPreview.h"

using namespace tvr;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The process's CPU time: while the bench waits for an answer only the
// maker's thread works (the checkpoint builder has finished by then).
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The maker with a way to wait for a given answer.
class TWaitingMaker {
 public:
  TWaitingMaker()
      : FMaker([this](TPreview preview) {
          std::lock_guard lock(FLock);
          FDone = preview.Ticket;
          FAt = Clock::now();
          FSize = preview.Picture.size();
          FAnswered.notify_all();
        }) {}

  TPreviewMaker& Maker() { return FMaker; }

  // Time from asking to the answer.
  double Time(int64_t ms) {
    const auto start = Clock::now();
    const uint64_t ticket = FMaker.Ask(ms, QSize(TSeekPreview::kWidth, TSeekPreview::kHeight));
    return Ms(WaitFor(ticket) - start);
  }

  Clock::time_point WaitFor(uint64_t ticket) {
    std::unique_lock lock(FLock);
    FAnswered.wait(lock, [&] { return FDone >= ticket; });
    if (FSize.isEmpty()) throw std::runtime_error("no preview picture");
    return FAt;
  }

 private:
  std::mutex FLock;
  std::condition_variable FAnswered;
  uint64_t FDone = 0;
  Clock::time_point FAt;
  QSize FSize;
  TPreviewMaker FMaker;  // last: its thread answers into the fields above
};

struct TFigures {
  std::string File;
  double ColdP50 = 0, ColdMax = 0;
  int Cold = 0;
  double CoverMs = 0;
  double P50 = 0, P95 = 0, Max = 0;
  double CpuP50 = 0, CpuP95 = 0;
  double SweepP50 = 0, SweepMax = 0;
};

TFigures Measure(const std::string& path) {
  TFigures f;
  f.File = path.substr(path.rfind('/') + 1);
  TWaitingMaker waiting;
  std::mt19937 random(7);
  const auto opened = Clock::now();
  waiting.Maker().Open(path);
  // Right after opening, while the checkpoints are being made.
  std::vector<double> cold;
  int64_t duration = 0;
  for (int i = 0; i < 8; ++i) cold.push_back(waiting.Time(std::uniform_int_distribution<int64_t>(0, 3599999)(random)));
  f.Cold = int(cold.size());
  f.ColdP50 = Percentile(cold, 0.5);
  f.ColdMax = Percentile(cold, 1);
  for (;;) {
    const TCheckpointProgress progress = waiting.Maker().Progress();
    if (progress.Frames > 0 && (progress.FramesPassed >= progress.Frames || !progress.Error.empty())) {
      duration = progress.ReachMs;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  f.CoverMs = Ms(Clock::now() - opened);
  std::uniform_int_distribution<int64_t> moment(0, duration);
  std::vector<double> times, cpu;
  for (int i = 0; i < 200; ++i) {
    const double before = CpuMs();
    times.push_back(waiting.Time(moment(random)));
    cpu.push_back(CpuMs() - before);
  }
  f.CpuP50 = Percentile(cpu, 0.5);
  f.CpuP95 = Percentile(cpu, 0.95);
  f.P50 = Percentile(times, 0.5);
  f.P95 = Percentile(times, 0.95);
  f.Max = Percentile(times, 1);
  // A pointer sweeping the bar: 20 requests 10 ms apart, the last one's
  // picture timed from its request.
  std::vector<double> sweeps;
  for (int sweep = 0; sweep < 20; ++sweep) {
    int64_t at = moment(random);
    uint64_t ticket = 0;
    Clock::time_point asked;
    for (int i = 0; i < 20; ++i) {
      at = std::min(duration, at + 4000);
      asked = Clock::now();
      ticket = waiting.Maker().Ask(at, QSize(TSeekPreview::kWidth, TSeekPreview::kHeight));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    sweeps.push_back(Ms(waiting.WaitFor(ticket) - asked));
  }
  f.SweepP50 = Percentile(sweeps, 0.5);
  f.SweepMax = Percentile(sweeps, 1);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s HOUR.tvr [HOUR.tvr...]\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  try {
    std::vector<TFigures> all;
    for (int i = 1; i < argc; ++i) all.push_back(Measure(argv[i]));
    std::string names, bars;
    for (const TFigures& f : all) {
      names += " " + f.File + " |";
      bars += "---:|";
    }
    std::printf("| |%s\n|---|%s\n", names.c_str(), bars.c_str());
    auto row = [&](const char* name, auto value) {
      std::printf("| %s |", name);
      for (const TFigures& f : all) std::printf(" %s |", value(f).c_str());
      std::printf("\n");
    };
    auto fmt = [](double v) {
      char text[32];
      std::snprintf(text, sizeof text, "%.1f", v);
      return std::string(text);
    };
    row("before checkpoints (first requests after opening), p50 / max ms", [&](const TFigures& f) {
      return fmt(f.ColdP50) + " / " + fmt(f.ColdMax) + " (" + std::to_string(f.Cold) + ")";
    });
    row("checkpoints cover the hour after, ms", [&](const TFigures& f) { return fmt(f.CoverMs); });
    row("with checkpoints, one request at a time (200), p50 / p95 / max ms",
        [&](const TFigures& f) { return fmt(f.P50) + " / " + fmt(f.P95) + " / " + fmt(f.Max); });
    row("the same, CPU time of the preview's thread, p50 / p95 ms",
        [&](const TFigures& f) { return fmt(f.CpuP50) + " / " + fmt(f.CpuP95); });
    row("sweeping (a request every 10 ms), last request to its picture, p50 / max ms",
        [&](const TFigures& f) { return fmt(f.SweepP50) + " / " + fmt(f.SweepMax); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvr-bench-preview: %s\n", e.what());
    return 1;
  }
  return 0;
}
