// tvrtool text: the screen's text of a recording as a timeline, plain,
// WebVTT subtitles or JSON lines.

#include <iostream>

#include "text/IndexJobs.h"
#include "text/TextFormats.h"
#include "tools/Commands.h"
#include "tools/TextOptions.h"

namespace tvr::tool {

std::string DescribeJob(const text::TJobResult& job);
std::vector<text::TJobResult> RunIndexJobs(const std::vector<std::string>& files, const text::TJobOptions& options,
                                           const std::function<void(const text::TJobResult&)>& done);

int RunText(const TArgs& args) {
  TTextCommandLine line = ParseTextArgs(args, false, true, false);
  if (line.Help) {
    std::cout << "usage: tvrtool text FILE [--format txt|vtt|json] [--lang L] [--cache-dir DIR]\n"
                 "Prints the text on the screen of a recording, each line with the time it appeared and\n"
                 "the time it went (indexing the recording first where needed).\n"
                 "  --format txt     START --> END  line (the default)\n"
                 "  --format vtt     WebVTT subtitles, to ride along with an exported video\n"
                 "  --format json    one JSON object a line: start_ms, end_ms, text, box, confidence\n"
              << kTextOptionsHelp
              << "exit status: 0 done, 1 the recording is damaged (its text up to the damage), 2 error\n";
    return kExitOk;
  }
  if (line.Positional.size() != 1) throw EUsageError{};
  line.Jobs.Jobs = 1;
  const std::vector<text::TJobResult> jobs = RunIndexJobs(line.Positional, line.Jobs, nullptr);
  const text::TJobResult& job = jobs.front();
  if (!job.Error.empty()) throw EToolError(DescribeJob(job));
  if (!job.Info.Note.empty()) std::cerr << "tvrtool: " << job.File << ": " << job.Info.Note << '\n';
  std::shared_ptr<text::TTextIndex> index = job.MemoryIndex;
  if (!index)
    index =
        text::TIndexStore(line.Jobs.CacheFolder).OpenCurrent(text::IdentifyRecording(job.File), line.Jobs.Languages);
  if (!index) throw EToolError(job.File + ": its index could not be opened");
  // A row at a time: an index of any size costs one line.
  if (line.Format == "vtt") std::cout << text::WebVttHeader();
  index->Lines([&](const text::TTextLine& one) {
    if (line.Format == "vtt") {
      std::cout << text::WebVttCue(one);
    } else if (line.Format == "json") {
      std::cout << text::JsonLine("", one) << '\n';
    } else {
      std::cout << text::TimelineLine(one);
    }
  });
  std::cout.flush();
  if (!job.Info.Damage.empty() || job.Info.Problems > 0) {
    std::cerr << "tvrtool: " << DescribeJob(job) << '\n';
    return kExitDamaged;
  }
  return kExitOk;
}

}  // namespace tvr::tool
