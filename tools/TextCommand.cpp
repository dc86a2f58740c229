// tvrtool text: the screen's text of a recording as a timeline, plain,
// WebVTT subtitles or JSON lines.

#include <iostream>

#include "text/CleanLines.h"
#include "text/IndexJobs.h"
#include "text/TextFormats.h"
#include "tools/Commands.h"
#include "tools/TextJobs.h"
#include "tools/TextOptions.h"

namespace tvr::tool {

int RunText(const TArgs& given) {
  // --keep-ticking is this command's alone.
  TArgs args;
  text::TCleanOptions clean;
  for (const std::string& arg : given) {
    if (arg == "--keep-ticking") {
      clean.KeepTicking = true;
    } else {
      args.push_back(arg);
    }
  }
  TTextCommandLine line = ParseTextArgs(args, false, true, false);
  if (line.Help) {
    std::cout << "usage: tvrtool text FILE [--format txt|vtt|json] [--keep-ticking] [--lang L] [--cache-dir DIR]\n"
                 "Prints the text on the screen of a recording, each line with the time it appeared and\n"
                 "the time it went (indexing the recording first where needed). A line read again at\n"
                 "the same place soon after is one line; lines of OCR noise (no word of two letters,\n"
                 "rated low by the engine) are left out, and so are lines that change in place every\n"
                 "second or so (a clock) unless --keep-ticking.\n"
                 "  --format txt     START --> END  line (the default)\n"
                 "  --format vtt     WebVTT subtitles, to ride along with an exported video\n"
                 "  --format json    one JSON object a line: start_ms, end_ms, text, box, confidence\n"
              << kTextOptionsHelp
              << "exit status: 0 done, 1 the recording is damaged (its text up to the damage), 2 error\n";
    return kExitOk;
  }
  if (line.Positional.size() != 1) throw EUsageError{};
  const text::TJobResult job = IndexedRecording(line.Positional.front(), line.Jobs);
  // Cleaning looks at the lines around each (repeats, clocks), so the lines
  // are held while it is done; they are written a cue at a time.
  std::vector<text::TTextLine> all;
  job.Index->Lines([&](const text::TTextLine& one) { all.push_back(one); });
  const std::vector<text::TTextLine> lines = text::CleanLines(all, clean);
  all = {};
  if (line.Format == "vtt") std::cout << text::WebVttHeader();
  for (const text::TTextLine& one : lines) {
    if (line.Format == "vtt") {
      std::cout << text::WebVttCue(one);
    } else if (line.Format == "json") {
      std::cout << text::JsonLine("", one) << '\n';
    } else {
      std::cout << text::TimelineLine(one);
    }
  }
  std::cout.flush();
  if (!job.Info.Damage.empty() || job.Info.Problems > 0) {
    std::cerr << "tvrtool: " << DescribeJob(job) << '\n';
    return kExitDamaged;
  }
  return kExitOk;
}

}  // namespace tvr::tool
