/*
 * Runs indexing jobs behind a progress line and words what became of each. IndexedRecording sends
 * its single file through RunIndexJobs and has DescribeJob phrase a failure, which it throws. A
 * failure of one job travels in its result's Error, whereas an OCR engine error ends the whole run
 * as EToolError. IndexesHeldOpenAtOnce stands apart: it may change the open-file limit of the
 * process, and a caller keeping indexes open sizes its batches by the answer.
 */
#include "tools/TextJobs.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "core/TimeText.h"
#include "text/OcrEngine.h"
#include "tools/Commands.h"
#include "tools/Progress.h"

namespace tvr::tool {

std::string DescribeJob(const text::TJobResult& job) {
  // The reader's errors, and the open errors, name the file already.
  if (!job.Error.empty()) {
    // For a.tvr, an error that starts with "a.tvr: " or holds the name in double quotes goes out
    // unchanged; another gets the name in front.
    const bool named =
        job.Error.starts_with(job.File + ": ") || job.Error.find("\"" + job.File + "\"") != std::string::npos;
    return named ? job.Error : job.File + ": " + job.Error;
  }
  std::string out = job.File + ": ";
  if (job.Built) {
    char numbers[160];
    const double media = double(job.Stats.DurationMs) / 1000.0;
    // 90000 ms of recording read in 4.5 s gives 20.0x; a job that took no measurable time prints
    // 0.0x instead of dividing by zero.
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

std::vector<text::TJobResult> RunIndexJobs(const std::vector<std::string>& files, const text::TJobOptions& options,
                                           const std::function<void(const text::TJobResult&)>& done) {
  TProgressLine progress("index", 0);
  text::TJobCallbacks callbacks;
  // The callbacks hold references to locals, which is enough because they are used only while
  // IndexRecordings runs below.
  callbacks.Progress = [&](double fraction, int64_t mediaMs) { progress.Update(fraction, double(mediaMs)); };
  callbacks.Done = [&](const text::TJobResult& job) {
    // Cleared first, so that what done prints does not land on the progress line.
    progress.Clear();
    if (done) done(job);
  };
  try {
    return text::IndexRecordings(files, options, callbacks);
  } catch (const text::EOcrError& e) {
    throw EToolError(e.what());
  }
}

size_t IndexesHeldOpenAtOnce(size_t count) {
  // An index's database, and its journal or write-ahead log and shared
  // memory while they are open; the rest for the program's own files.
  constexpr rlim_t kFilesAnIndex = 3, kFilesKept = 64;
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
  // 100 recordings want 100 * 3 + 64 = 364 files. Under a hard limit of 256 the answer is (256 -
  // 64) / 3 = 64.
  const rlim_t wanted = rlim_t(count) * kFilesAnIndex + kFilesKept;
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
    rlimit raised = limit;
    // Only the soft limit moves, and no higher than the hard one. If the system refuses, limit
    // keeps its old value and the count below follows from that.
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return std::max<size_t>(count, 1);
  // The test before subtracting keeps the unsigned value from wrapping round. The result is at
  // least 1, since RunSearch steps by it and would never finish with 0.
  return std::max<size_t>(1, size_t((limit.rlim_cur > kFilesKept ? limit.rlim_cur - kFilesKept : 0) / kFilesAnIndex));
}

text::TJobResult IndexedRecording(const std::string& file, text::TJobOptions options) {
  options.Jobs = 1;
  options.KeepOpen = true;
  // Counts on one result for the one file.
  text::TJobResult job = std::move(RunIndexJobs({file}, options, nullptr).front());
  if (!job.Error.empty()) throw EToolError(DescribeJob(job));
  if (!job.Index) throw EToolError(file + ": its index could not be opened");
  if (!job.Info.Note.empty()) std::cerr << "tvrtool: " << file << ": " << job.Info.Note << '\n';
  return job;
}

}  // namespace tvr::tool
