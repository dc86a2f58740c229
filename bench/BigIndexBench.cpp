// Large text indexes against the text commands: makes, for a recording, the
// index `tvrtool index` would leave, of as many lines as asked (made-up
// words, a few lines holding a rare word), then times searches for patterns
// of growing length on it, with the peak memory of the process after each.
// The index stays in the cache folder, so `tvrtool search` and `tvrtool
// text` can be measured on it, and `export --subtitles` (with "together",
// every line appears a millisecond after the one before and stays to
// END_MS: thousands of lines on the screen at once).
//   tvr-bench-big-index RECORDING CACHE_DIR LINES [together END_MS]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "textstore/RecordingIdentity.h"
#include "text/IndexStore.h"

namespace {

using namespace tvr::text;
using Clock = std::chrono::steady_clock;

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: tvr-bench-big-index RECORDING CACHE_DIR LINES [together END_MS]\n");
    return 2;
  }
  const std::string recording = argv[1];
  const long long lines = std::atoll(argv[3]);
  const long long together = argc == 6 ? std::atoll(argv[5]) : 0;
  const TIndexStore store(argv[2]);
  const TRecordingIdentity id = IdentifyRecording(recording);
  std::mt19937 random(7);
  const char* const syllables[] = {"ka", "lo", "mi", "zor", "te", "vun", "pa", "rik", "sel", "do"};
  auto start = Clock::now();
  const auto index = store.BuildFrom(id, "eng+kor", [&](const TIndexStore::TLineSink& sink) {
    TReadStats stats;
    for (long long i = 0; i < lines; ++i) {
      TTextLine line;
      line.StartMs = together ? i : i * 100;
      line.EndMs = together ? together : i * 100 + 5000;
      line.Box = {0, int(i % 50) * 16, 600, 16};
      line.Confidence = 90;
      line.Text = "$ ";
      for (int w = 0; w < 6; ++w) {
        for (int s = 0; s < 3; ++s) line.Text += syllables[random() % 10];
        line.Text += ' ';
      }
      if (i % 10000 == 5) line.Text += "invoice2291";
      sink(line);
      ++stats.Lines;
    }
    stats.DurationMs = together ? together : lines * 100 + 5000;
    return stats;
  });
  std::printf("index of %lld lines made in %.1f s%s\n", lines,
              std::chrono::duration<double>(Clock::now() - start).count(),
              index->Info().InMemory ? " (in memory)" : "");
  for (const size_t length : {11ul, 100ul, 1000ul, 4000ul, 131071ul}) {
    std::string pattern = "invoice2291";
    while (pattern.size() < length) pattern += "x";
    start = Clock::now();
    size_t hits = 0;
    index->Search(pattern, [&](const TTextLine&) { ++hits; });
    std::printf("pattern of %6zu characters: %zu hits in %.3f s, peak %.0f MiB\n", length, hits,
                std::chrono::duration<double>(Clock::now() - start).count(), PeakMiB());
  }
  return 0;
}
