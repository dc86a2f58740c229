// How soon the player's Find shows a word that is on the screen when the
// recording is opened with an empty cache: the time from TFindIndexer::Start
// to the first search that finds the word at a moment covering the position,
// and to the whole index.
//
//   tvr-bench-find-first-hit RECORDING POSITION_MS WORD [WORD...]
//
// Each word is timed twice in one run, each time with a cache folder of its
// own (XDG_CACHE_HOME): reading the screen at the position first, and reading
// from the start only (as before). Prints one line of JSON per run.

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "app/FindIndexer.h"

namespace {

struct TTimes {
  double FirstHit = -1;  // seconds; -1: never found
  double Whole = -1;
};

TTimes TimeOne(const QString& file, int64_t positionMs, bool momentFirst, const QString& word) {
  const std::filesystem::path cache =
      std::filesystem::temp_directory_path() / ("find-first-hit-" + std::to_string(::getpid()));
  std::filesystem::remove_all(cache);
  std::filesystem::create_directories(cache);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  TTimes times;
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  tvr::TFindIndexer indexer;
  auto look = [&] {
    if (times.FirstHit >= 0) return;
    for (const tvr::text::TTextLine& hit : indexer.Search(word)) {
      if (hit.StartMs <= positionMs + 1000 && hit.EndMs >= positionMs) {
        times.FirstHit = seconds();
        return;
      }
    }
  };
  QObject::connect(&indexer, &tvr::TFindIndexer::LinesAdded, look);
  QObject::connect(&indexer, &tvr::TFindIndexer::Finished, [&] {
    look();
    times.Whole = seconds();
    QCoreApplication::quit();
  });
  QObject::connect(&indexer, &tvr::TFindIndexer::Failed, [&](const QString& why) {
    std::fprintf(stderr, "failed: %s\n", why.toUtf8().constData());
    QCoreApplication::quit();
  });
  indexer.Start(file, momentFirst ? positionMs : -1);
  QCoreApplication::exec();
  std::filesystem::remove_all(cache);
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 4) {
    std::fprintf(stderr, "usage: tvr-bench-find-first-hit RECORDING POSITION_MS WORD [WORD...]\n");
    return 2;
  }
  const QString file = QString::fromLocal8Bit(argv[1]);
  const int64_t position = std::atoll(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const QString word = QString::fromUtf8(argv[i]);
    for (const bool momentFirst : {true, false}) {
      const TTimes t = TimeOne(file, position, momentFirst, word);
      std::printf(
          "{\"recording\": \"%s\", \"position_ms\": %lld, \"word\": \"%s\", \"read\": \"%s\", \"first_hit_s\": %.2f, "
          "\"whole_s\": %.2f}\n",
          argv[1], static_cast<long long>(position), argv[i], momentFirst ? "position first" : "from the start",
          t.FirstHit, t.Whole);
      std::fflush(stdout);
    }
  }
  return 0;
}
