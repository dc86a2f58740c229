// Search over an archive's text indexes: 100 recordings of an hour each, one
// index a recording as `tvrtool index` leaves them, each holding what an hour
// of a terminal session reads as (the text benchmark's session gave 72 lines
// in 80 s: about 3,300 lines an hour) of made-up words with Korean lines
// among them. Times, over rounds of patterns (a word on a few lines, a word
// on many, one never shown, a two-syllable Korean word that trigrams cannot
// take, a path), the search of all 100 with the indexes kept open (the
// player's case), and with each index found and opened for the search (what
// `tvrtool search` does), p50 and p95 of the process's CPU time (which the
// load of other programs on a shared machine inflates far less than the wall
// clock) and p95 of the wall clock.
//   tvr-bench-search [FOLDER]   (the recordings and indexes are made there)

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "textstore/RecordingIdentity.h"
#include "text/IndexStore.h"

namespace {

using namespace tvr::text;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kRecordings = 100;
constexpr int64_t kHourMs = 3600 * 1000;
constexpr int kLinesAnHour = 3300;
constexpr int kRounds = 20;

const char* const kSyllables[] = {"ka", "lo",  "mi", "zor", "te",  "vun", "pa",  "rik", "sel", "do",
                                  "nu", "bra", "fi", "gen", "hol", "ux",  "qua", "wy",  "jet", "ce"};
const char* const kKorean[] = {"바다", "거북이", "헤엄친다", "내일까지", "보내", "주세요", "회의", "자료"};

std::string Word(std::mt19937& random) {
  std::string word;
  const int n = 2 + static_cast<int>(random() % 3);
  for (int i = 0; i < n; ++i) word += kSyllables[random() % std::size(kSyllables)];
  return word;
}

std::string LineText(std::mt19937& random, int recording, int line) {
  if (line % 25 == 7) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += std::string(i ? " " : "") + kKorean[random() % std::size(kKorean)];
    return text;
  }
  if (line % 40 == 3) return "/home/user/project/src/" + Word(random) + "/" + Word(random) + ".cpp";
  std::string text = "$ ";
  const int words = 3 + static_cast<int>(random() % 8);
  for (int i = 0; i < words; ++i) text += Word(random) + " ";
  // A word that only a few lines of the archive hold.
  if (line == 1000 && recording % 20 == 0) text += "invoice2291 ";
  return text;
}

double CpuMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

struct TTimes {
  std::vector<double> Ms;
  double Percentile(double p) {
    std::sort(Ms.begin(), Ms.end());
    return Ms[std::min(Ms.size() - 1, static_cast<size_t>(p * double(Ms.size())))];
  }
};

}  // namespace

int main(int argc, char** argv) {
  const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tvr-bench-search";
  fs::remove_all(folder);
  fs::create_directories(folder / "cache");
  const TIndexStore store(folder / "cache");
  const std::string languages = "eng+kor";

  // The recordings need only be files with an identity of their own.
  std::vector<std::string> files;
  const auto made = Clock::now();
  int64_t lines = 0;
  for (int r = 0; r < kRecordings; ++r) {
    const fs::path file = folder / ("session-" + std::to_string(r) + ".tvr");
    std::ofstream(file, std::ios::binary) << "recording " << r << std::string(4096, char('a' + r % 26));
    files.push_back(file.string());
    std::mt19937 random(static_cast<unsigned>(r));
    store.BuildFrom(IdentifyRecording(file.string()), languages, [&](const TIndexStore::TLineSink& sink) {
      TReadStats stats;
      for (int i = 0; i < kLinesAnHour; ++i) {
        TTextLine line;
        line.StartMs = int64_t(i) * kHourMs / kLinesAnHour;
        line.EndMs = line.StartMs + 20000;
        line.Box = {8, 18 * (i % 29), 600, 16};
        line.Confidence = 90;
        line.Text = LineText(random, r, i);
        sink(line);
        ++stats.Lines;
      }
      stats.DurationMs = kHourMs;
      lines += stats.Lines;
      return stats;
    });
  }
  int64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder / "cache")) bytes += int64_t(entry.file_size());
  std::printf("archive: %d recordings of an hour, %lld lines, indexes %.1f MB, made in %.1f s\n", kRecordings,
              static_cast<long long>(lines), double(bytes) / 1e6,
              std::chrono::duration<double>(Clock::now() - made).count());

  const struct {
    const char* Name;
    const char* Pattern;
  } patterns[] = {
      {"a rare word (5 lines)", "invoice2291"}, {"a common syllable run", "zorka"},
      {"a word never shown", "xyzzyplugh"},     {"two Korean syllables (no trigram)", "바다"},
      {"three Korean syllables", "거북이"},     {"a file name in a path", "project/src"},
  };
  std::printf(
      "\n| pattern | hits | open indexes CPU p50 / p95, wall p95 (ms) | found and opened each time CPU p50 / p95, wall "
      "p95 (ms) |\n"
      "|---|---:|---:|---:|\n");
  std::vector<std::unique_ptr<TTextIndex>> open;
  for (const std::string& file : files) open.push_back(store.OpenCurrent(IdentifyRecording(file), languages));
  TTimes allOpen, allCold, allOpenWall, allColdWall;
  for (const auto& p : patterns) {
    TTimes kept, cold, keptWall, coldWall;
    size_t hits = 0;
    for (int round = 0; round < kRounds; ++round) {
      auto start = Clock::now();
      double cpu = CpuMs();
      size_t n = 0;
      for (const auto& index : open) n += index->Search(p.Pattern).size();
      kept.Ms.push_back(CpuMs() - cpu);
      keptWall.Ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      hits = n;
      start = Clock::now();
      cpu = CpuMs();
      for (const std::string& file : files) {
        const auto index = store.OpenCurrent(IdentifyRecording(file), languages);
        if (index) n += index->Search(p.Pattern).size();
      }
      cold.Ms.push_back(CpuMs() - cpu);
      coldWall.Ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    for (auto [all, one] :
         {std::pair{&allOpen, &kept}, {&allCold, &cold}, {&allOpenWall, &keptWall}, {&allColdWall, &coldWall}})
      all->Ms.insert(all->Ms.end(), one->Ms.begin(), one->Ms.end());
    std::printf("| %s `%s` | %zu | %.1f / %.1f, %.1f | %.1f / %.1f, %.1f |\n", p.Name, p.Pattern, hits,
                kept.Percentile(0.5), kept.Percentile(0.95), keptWall.Percentile(0.95), cold.Percentile(0.5),
                cold.Percentile(0.95), coldWall.Percentile(0.95));
  }
  std::printf("| every pattern | | %.1f / %.1f, %.1f | %.1f / %.1f, %.1f |\n", allOpen.Percentile(0.5),
              allOpen.Percentile(0.95), allOpenWall.Percentile(0.95), allCold.Percentile(0.5), allCold.Percentile(0.95),
              allColdWall.Percentile(0.95));
  return 0;
}
