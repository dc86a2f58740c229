// tvrtool index: the text index of recordings, built where missing or out
// of date, one recording a job.

#include <cmath>
#include <cstdio>
#include <iostream>

#include "core/TimeText.h"
#include "text/IndexJobs.h"
#include "text/OcrEngine.h"
#include "tools/Commands.h"
#include "tools/Progress.h"
#include "tools/TextOptions.h"

namespace tvr::tool {

// Tells what a job did, one line a recording; shared with search's output
// on stderr.
std::string DescribeJob(const text::TJobResult& job) {
  // The reader's errors name the file already.
  if (!job.Error.empty()) return job.Error.starts_with(job.File + ": ") ? job.Error : job.File + ": " + job.Error;
  std::string out = job.File + ": ";
  if (job.Built) {
    char numbers[160];
    const double media = double(job.Stats.DurationMs) / 1000.0;
    std::snprintf(numbers, sizeof numbers, "%lld lines in %s of recording, read in %.1f s (%.1fx real time)",
                  static_cast<long long>(job.Info.Lines), FormatTimeText(job.Stats.DurationMs).c_str(), job.Seconds,
                  job.Seconds > 0 ? media / job.Seconds : 0.0);
    out += numbers;
    if (job.Stats.BandsRecalled > 0) {
      out += "; " + std::to_string(job.Stats.BandsRecalled) + " of " +
             std::to_string(job.Stats.BandsRecalled + job.Stats.BandsRead) +
             " crops as read before (the index was extended, not read again)";
    }
    if (!job.Rejected.empty()) out += "; the index there was built again (" + job.Rejected + ")";
  } else {
    out += std::to_string(job.Info.Lines) + " lines, index up to date";
  }
  // As check says it: how many problems, the first with its place; what is
  // intact is indexed all the same.
  if (job.Info.Problems > 0) {
    out += "; damaged: " + std::to_string(job.Info.Problems) + (job.Info.Problems == 1 ? " problem" : " problems");
    if (!job.Info.Damage.empty()) out += ", read up to " + FormatTimeText(job.Info.DurationMs);
    out += "; " + std::string(job.Info.Problems > 1 ? "the first: " : "") + job.Info.FirstProblem;
  } else if (!job.Info.Damage.empty()) {
    out += "; damaged: read up to " + FormatTimeText(job.Info.DurationMs) + " (" + job.Info.Damage + ")";
  }
  if (!job.Info.Note.empty()) out += "; " + job.Info.Note;
  return out;
}

// Runs the jobs with a progress line on a terminal.
std::vector<text::TJobResult> RunIndexJobs(const std::vector<std::string>& files, const text::TJobOptions& options,
                                           const std::function<void(const text::TJobResult&)>& done) {
  TProgressLine progress("index", 0);
  text::TJobCallbacks callbacks;
  callbacks.Progress = [&](double fraction, int64_t mediaMs) { progress.Update(fraction, double(mediaMs)); };
  callbacks.Done = [&](const text::TJobResult& job) {
    progress.Clear();
    if (done) done(job);
  };
  try {
    return text::IndexRecordings(files, options, callbacks);
  } catch (const text::EOcrError& e) {
    throw EToolError(e.what());
  }
}

int RunIndex(const TArgs& args) {
  const TTextCommandLine line = ParseTextArgs(args, false, false, true);
  if (line.Help) {
    std::cout << "usage: tvrtool index [--jobs N] [--lang L] [--cache-dir DIR] [--rebuild] PATH...\n"
                 "Reads the text on the screen of each recording (folders are searched for *.tvr) and\n"
                 "keeps it in an index that tvrtool search and the player's Find use.\n"
                 "  --jobs N         recordings read at once (default, and at most: the number of cores, and\n"
                 "                   what the memory available holds at 64 MB a job)\n"
              << kTextOptionsHelp
              << "  --rebuild        read every recording again, even where its index is up to date\n"
                 "exit status: 0 all indexed, 1 some recording damaged (indexed up to the damage), 2 error\n";
    return kExitOk;
  }
  if (line.Positional.empty()) throw EUsageError{};
  std::vector<std::string> files;
  try {
    files = text::RecordingFiles(line.Positional);
  } catch (const std::runtime_error& e) {
    throw EToolError(e.what());
  }
  if (files.empty()) throw EToolError("no recordings (*.tvr) found");
  TellJobsAllowed(line, files.size());
  int status = kExitOk;
  RunIndexJobs(files, line.Jobs, [&](const text::TJobResult& job) {
    const bool failed = !job.Error.empty();
    (failed ? std::cerr : std::cout) << (failed ? "tvrtool: " : "") << DescribeJob(job) << std::endl;
    if (failed)
      status = kExitError;
    else if ((!job.Info.Damage.empty() || job.Info.Problems > 0) && status == kExitOk)
      status = kExitDamaged;
  });
  return status;
}

}  // namespace tvr::tool
