#pragma once
// Indexing many recordings at once: each recording is one job (its own
// database, so jobs need no coordination), run on a few threads, each with
// its own OCR engine.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "text/IndexStore.h"

namespace tvr::text {

// The recordings named: files as given, folders searched (recursively)
// for *.tvr, sorted. Throws std::runtime_error for a path that is not there.
std::vector<std::string> RecordingFiles(const std::vector<std::string>& paths);

struct TJobOptions {
  std::filesystem::path CacheFolder;
  std::string Languages = "eng+kor";
  int Jobs = 1;
  bool Rebuild = false;  // build even where a current index is there, reading every crop again
  // Each result holds its recording's index open (TJobResult::Index), for
  // a caller that reads it next: one open database a recording.
  bool KeepOpen = false;
};

struct TJobResult {
  std::string File;
  bool Built = false;  // read now, rather than found in the cache
  double Seconds = 0;
  TReadStats Stats;  // when built
  TIndexInfo Info;
  std::string Error;     // the job failed
  std::string Rejected;  // why an index there was not trusted
  // The index found or built, open, when the job went well and KeepOpen
  // asked for it (an index that lives in memory is there only so).
  std::unique_ptr<TTextIndex> Index;
};

struct TJobCallbacks {
  // From any job's thread, one call at a time.
  std::function<void(const TJobResult&)> Done;
  // Share of the bytes of all recordings walked so far; one call at a time.
  std::function<void(double fraction, int64_t mediaMs)> Progress;
};

// How many jobs run at once: no more than asked, than there are
// recordings, than there are cores, nor than the memory available holds
// (kJobBytes each, MemAvailable). *why (when given) says what lowered the
// count below what was asked, empty when nothing did or when only the
// number of recordings did.
constexpr int64_t kJobBytes = 64ll << 20;  // one job's OCR engine and walk measured at about 33 MB
int JobsAllowed(int asked, size_t recordings, std::string* why = nullptr);

// Runs every job, at most JobsAllowed at once (fewer when the system
// cannot start another thread); results in the order of files. Never throws for one
// recording's failure (its Error says it; a file that is not a recording,
// core/RecordingRule.h, fails before it is looked for in the cache); throws
// EOcrError when the OCR engine cannot start at all.
std::vector<TJobResult> IndexRecordings(const std::vector<std::string>& files, const TJobOptions& options,
                                        const TJobCallbacks& callbacks);

}  // namespace tvr::text
