// Plays a recording through the real controller, worker and screen view in
// real time and measures the pacing: per record the scheduled and the actual
// start, and the whole playback against the sum of Delay. Also the process's
// CPU time and peak memory over the playback.
//
//   tvr-bench-play S.tvr --revision=R4|R3 [--size=WxH] [--records=OUT.csv] [--values=OUT] [--index]
//
// --index reads the recording's screen text beside the playback, as the
// player's Find does when a recording is opened: on a thread of its own at
// nice 19, with its own OCR engine; its CPU is given apart, and the time a
// stop takes to be heard at the end.
//
// A record is scheduled at the start of the one before plus that one's
// Delay (the rule both revisions wait by); the schedule of the whole
// recording is the first start plus the running sum of Delay.
#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "player/TvrPlayer.h"
#include "text/OcrEngine.h"
#include "text/ScreenTextReader.h"
#include "view/ScreenView.h"

using namespace tvr;

namespace {

using TClock = std::chrono::steady_clock;

struct TStart {
  double AtMs;
  int Kind;
  int Delay;
};

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long PeakRssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = p * double(v.size() - 1);
  const auto lo = static_cast<size_t>(std::floor(at));
  const auto hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - double(lo));
}

std::string Flag(int argc, char** argv, const char* name, const std::string& fallback) {
  const std::string prefix = std::string("--") + name + "=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) return argv[i] + prefix.size();
  }
  return fallback;
}

double ThreadCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The screen's text read beside the playback until it is read or stopped.
class TBackgroundIndex {
 public:
  explicit TBackgroundIndex(std::string path)
      : FThread([this, path = std::move(path)] {
          setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
          const auto t0 = TClock::now();
          try {
            text::TOcrEngine engine("eng+kor");
            text::TReadOptions options;
            options.StopAsked = [this] { return FStop.load(); };
            const text::TReadStats stats = text::ReadScreenText(path, engine, options, [](const text::TTextLine&) {});
            FFinished = !stats.Stopped;
            FBands = stats.BandsRead;
          } catch (const std::exception& e) {
            std::fprintf(stderr, "tvr-bench-play: indexing: %s\n", e.what());
          }
          FSeconds = std::chrono::duration<double>(TClock::now() - t0).count();
          FCpu = ThreadCpuSeconds();
        }) {}
  // Stops it and waits; then the figures may be read.
  void Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
  }
  ~TBackgroundIndex() { Stop(); }

  std::string Summary() const {
    char text[256];
    std::snprintf(text, sizeof text, "index_finished=%d\nindex_bands=%lld\nindex_wall_s=%.2f\nindex_cpu_s=%.2f\n",
                  FFinished ? 1 : 0, static_cast<long long>(FBands), FSeconds, FCpu);
    return text;
  }
  double Cpu() const { return FCpu; }  // once stopped
  // The CPU it has taken so far, from another thread; -1 once it has ended.
  double CpuNow() const {
    clockid_t clock;
    timespec spent{};
    if (pthread_getcpuclockid(const_cast<std::thread&>(FThread).native_handle(), &clock) != 0 ||
        clock_gettime(clock, &spent) != 0) {
      return -1;
    }
    return double(spent.tv_sec) + double(spent.tv_nsec) / 1e9;
  }

 private:
  std::atomic<bool> FStop{false};
  // Written by the thread, read after Stop() has joined it.
  bool FFinished = false;
  int64_t FBands = 0;
  double FSeconds = 0, FCpu = 0;
  std::thread FThread;  // last: started once the fields above exist
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s S.tvr --revision=R4|R3 [--size=WxH] [--records=CSV] [--values=OUT] [--index]\n",
                 argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const TRevision revision = Flag(argc, argv, "revision", "R4") == "R3" ? TRevision::R3 : TRevision::R4;
  int width = 1280, height = 720;
  std::sscanf(Flag(argc, argv, "size", "1280x720").c_str(), "%dx%d", &width, &height);
  const std::string recordsPath = Flag(argc, argv, "records", "");
  const std::string valuesPath = Flag(argc, argv, "values", "");
  bool withIndex = false;
  for (int i = 2; i < argc; ++i) withIndex = withIndex || std::strcmp(argv[i], "--index") == 0;
  std::unique_ptr<TBackgroundIndex> index;

  QApplication app(argc, argv);
  TfrScreen screen;
  screen.resize(width, height);
  screen.show();
  TTvrPlayer player(revision, screen);

  std::vector<TStart> starts;
  starts.reserve(1 << 16);
  TClock::time_point origin;
  double endMs = 0, cpuAtStart = 0;
  QObject::connect(&player, &TTvrPlayer::RecordStarted, [&](qint64, int kind, int delay) {
    const auto now = TClock::now();
    if (starts.empty()) {
      origin = now;
      cpuAtStart = CpuSeconds();
    }
    starts.push_back({std::chrono::duration<double, std::milli>(now - origin).count(), kind, delay});
  });
  int exitCode = 0;
  QObject::connect(&player, &TTvrPlayer::PlaybackEnded, [&] {
    endMs = std::chrono::duration<double, std::milli>(TClock::now() - origin).count();
    double cpu = CpuSeconds() - cpuAtStart;
    std::string indexSummary;
    if (index) {
      double reading = index->CpuNow();
      const auto asked = TClock::now();
      index->Stop();
      if (reading < 0) reading = index->Cpu();
      cpu -= reading;  // the player's own share (the reading starts with the playback)
      std::printf("index_stop_ms=%.1f\n", std::chrono::duration<double, std::milli>(TClock::now() - asked).count());
      indexSummary = index->Summary();
    }
    if (starts.empty()) {
      std::fprintf(stderr, "tvr-bench-play: nothing was played\n");
      exitCode = 1;
      app.quit();
      return;
    }
    std::vector<double> local, absLocal;
    double scheduled = 0, delaySum = 0;
    std::ofstream csv;
    if (!recordsPath.empty()) {
      csv.open(recordsPath);
      csv << "record,kind,delay_ms,scheduled_ms,actual_ms,error_ms,drift_ms\n";
    }
    for (size_t i = 0; i < starts.size(); ++i) {
      const double byPrevious = i ? starts[i - 1].AtMs + starts[i - 1].Delay : 0.0;
      const double error = starts[i].AtMs - byPrevious;
      if (i) {
        local.push_back(error);
        absLocal.push_back(std::fabs(error));
      }
      if (csv) {
        csv << i << ',' << starts[i].Kind << ',' << starts[i].Delay << ',' << byPrevious << ',' << starts[i].AtMs << ','
            << error << ',' << (starts[i].AtMs - scheduled) << '\n';
      }
      scheduled += starts[i].Delay;
      delaySum += starts[i].Delay;
    }
    const char* name = revision == TRevision::R4 ? "R4" : "R3";
    char summary[1024];
    std::snprintf(summary, sizeof summary,
                  "revision=%s\nrecords=%zu\ndelay_sum_ms=%.0f\nduration_ms=%.1f\nduration_error_pct=%.3f\n"
                  "start_error_median_ms=%.3f\nstart_error_abs_median_ms=%.3f\nstart_error_p95_ms=%.3f\n"
                  "start_error_max_ms=%.3f\nfinal_drift_ms=%.1f\ncpu_s=%.3f\ncpu_pct=%.2f\npeak_rss_mb=%.1f\n",
                  name, starts.size(), delaySum, endMs, (endMs - delaySum) / delaySum * 100.0, Percentile(local, 0.5),
                  Percentile(absLocal, 0.5), Percentile(absLocal, 0.95), Percentile(absLocal, 1.0), endMs - delaySum,
                  cpu, cpu / (endMs / 1000.0) * 100.0, double(PeakRssKb()) / 1024.0);
    std::fputs(summary, stdout);
    std::fputs(indexSummary.c_str(), stdout);
    if (!valuesPath.empty()) std::ofstream(valuesPath) << summary << indexSummary;
    app.quit();
  });
  QObject::connect(&player, &TTvrPlayer::PlaybackError, [&](const QString& message) {
    std::fprintf(stderr, "tvr-bench-play: %s\n", qPrintable(message));
    exitCode = 1;
  });

  QTimer::singleShot(200, [&] {
    try {
      player.Open(QString::fromStdString(path));
      if (withIndex) index = std::make_unique<TBackgroundIndex>(path);
      player.Play();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "tvr-bench-play: %s\n", e.what());
      exitCode = 1;
      app.quit();
    }
  });
  app.exec();
  return exitCode;
}
