// tvrtool index: the text index of recordings, built where missing or out
// of date, one recording a job.

#include <iostream>

#include "text/IndexJobs.h"
#include "tools/Commands.h"
#include "tools/TextJobs.h"
#include "tools/TextOptions.h"

namespace tvr::tool {

int RunIndex(const TArgs& args) {
  // Parsing comes first, but help is answered before the check for paths, so --help alone is
  // enough.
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
  // With Why empty, main prints only the usage line.
  if (line.Positional.empty()) throw EUsageError{};
  std::vector<std::string> files;
  try {
    files = text::RecordingFiles(line.Positional);
  } catch (const std::runtime_error& e) {
    // Turned into EToolError so that main prints it as a one-line message.
    throw EToolError(e.what());
  }
  if (files.empty()) throw EToolError("no recordings (*.tvr) found");
  TellJobsAllowed(line, files.size());
  // The status only gets worse: an error overrides everything, while damage replaces only kExitOk.
  // Jobs ending damaged, failed, damaged therefore give 2.
  int status = kExitOk;
  // Called with each job's result. A failure is noted here and not thrown, and its line goes to
  // stderr. std::endl flushes each line, so progress shows even through a pipe.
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
