// tvrtool search: where a text was on the screen, like grep -n over the
// recordings' text (indexed first where needed).

#include <algorithm>
#include <iostream>

#include "text/IndexJobs.h"
#include "textstore/SearchText.h"
#include "text/TextFormats.h"
#include "tools/Commands.h"
#include "tools/TextJobs.h"
#include "tools/TextOptions.h"

namespace tvr::tool {

int RunSearch(const TArgs& args) {
  const TTextCommandLine line = ParseTextArgs(args, true, false, true);
  if (line.Help) {
    std::cout << "usage: tvrtool search [--json] [--lang L] [--cache-dir DIR] [--jobs N] PATTERN PATH...\n"
                 "Prints each moment a line holding PATTERN was on the screen, as FILE:TIME: line\n"
                 "(TIME [h:]mm:ss.mmm, when the line appeared). Case, the spacing between letters and\n"
                 "word boundaries do not matter; every character of PATTERN is taken literally.\n"
                 "Recordings not indexed yet are indexed first (folders are searched for *.tvr).\n"
                 "  --json           one JSON object a line: file, start_ms, end_ms, text, box [x, y, w, h],\n"
                 "                   confidence\n"
                 "  --jobs N         recordings indexed at once (default: the number of cores)\n"
              << kTextOptionsHelp << "exit status: 0 found, 1 nothing found, 2 error\n";
    return kExitOk;
  }
  if (line.Positional.size() < 2) throw EUsageError{};
  const std::string& pattern = line.Positional.front();
  if (text::SearchForm(pattern).empty()) throw EToolError("the pattern is empty");
  std::vector<std::string> files;
  try {
    files = text::RecordingFiles({line.Positional.begin() + 1, line.Positional.end()});
  } catch (const std::runtime_error& e) {
    throw EToolError(e.what());
  }
  if (files.empty()) throw EToolError("no recordings (*.tvr) found");

  TellJobsAllowed(line, files.size());
  bool error = false;
  bool found = false;
  text::TJobOptions options = line.Jobs;
  options.KeepOpen = true;
  // Prints the hits of one recording whose job went well as they are read,
  // so an index of any size costs a row; throws when its index cannot be
  // read.
  auto printHits = [&](const text::TJobResult& job) {
    if (!job.Index) throw std::runtime_error("its index could not be opened");
    job.Index->Search(pattern, [&](const text::TTextLine& hit) {
      found = true;
      std::cout << (line.Json ? text::JsonLine(job.File, hit) : text::HitLine(job.File, hit)) << '\n';
    });
  };
  // The jobs hand back their indexes open: as many recordings at a time as
  // the open files allowed hold.
  const size_t batch = IndexesHeldOpenAtOnce(files.size());
  for (size_t from = 0; from < files.size(); from += batch) {
    const std::vector<std::string> some(files.begin() + int64_t(from),
                                        files.begin() + int64_t(std::min(files.size(), from + batch)));
    const std::vector<text::TJobResult> jobs = RunIndexJobs(some, options, [&](const text::TJobResult& job) {
      if (!job.Error.empty()) std::cerr << "tvrtool: " << DescribeJob(job) << std::endl;
      // Its index lives in memory (the cache could not be written): said once.
      if (job.Error.empty() && !job.Info.Note.empty())
        std::cerr << "tvrtool: " << job.File << ": " << job.Info.Note << std::endl;
    });
    for (const text::TJobResult& job : jobs) {
      if (!job.Error.empty()) {
        error = true;
        continue;
      }
      try {
        try {
          printHits(job);
        } catch (const text::ETextIndexError& e) {
          // Damage inside an index shows only when its pages are read: the
          // recording is read again, once. A query that failed otherwise (out
          // of memory) says nothing of the index, which is kept.
          if (!e.Damaged()) throw;
          std::cerr << "tvrtool: " << job.File << ": its index is damaged (" << e.what() << "); indexing it again\n";
          text::TJobOptions again = line.Jobs;
          again.Rebuild = true;
          printHits(IndexedRecording(job.File, again));
        }
      } catch (const std::exception& e) {
        std::cerr << "tvrtool: " << job.File << ": " << e.what() << '\n';
        error = true;
      }
    }
  }
  std::cout.flush();
  if (error) return kExitError;
  return found ? kExitOk : kExitDamaged;
}

}  // namespace tvr::tool
