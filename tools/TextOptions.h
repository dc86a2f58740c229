/*
 * Reads a text command's arguments into one TTextCommandLine and keeps the help text of the shared
 * options. ParseTextArgs fills in defaults, then walks the arguments once; its flags decide which
 * options exist, and one not enabled is refused as unknown. Acting on Help and checking how many
 * positionals came are left to the caller. TellJobsAllowed works on the finished line and changes
 * nothing in it.
 */
#pragma once
// The options the text commands (index, search, text) share, read from
// their command lines.

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "text/IndexJobs.h"
#include "textstore/TextIndex.h"
#include "tools/Commands.h"

namespace tvr::tool {

struct TTextCommandLine {
  text::TJobOptions Jobs;
  std::vector<std::string> Positional;
  // Empty when not given, which RunText prints as txt.
  std::string Format;  // --format
  bool Json = false;   // --json
  bool Help = false;
  // Keeps TellJobsAllowed quiet about the default count, which nobody asked for.
  bool JobsGiven = false;  // --jobs was said
};

// flags: which of --json, --format, --jobs the command takes.
inline TTextCommandLine ParseTextArgs(const TArgs& args, bool json, bool format, bool jobs) {
  TTextCommandLine line;
  line.Jobs.CacheFolder = text::DefaultCacheFolder();
  // hardware_concurrency may return 0 when the number of cores is unknown.
  line.Jobs.Jobs = std::max(1u, std::thread::hardware_concurrency());
  bool ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves i on to the value, so the loop does not read it again as an argument. A value may
    // begin with '-'.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw EUsageError{};
      return args[++i];
    };
    // Tested first, so after "--" even "--json" is positional; a lone "-" and an empty argument
    // are too.
    if (ended || arg.empty() || arg[0] != '-' || arg == "-") {
      line.Positional.push_back(arg);
    } else if (arg == "--") {
      ended = true;
    } else if (arg == "--help" || arg == "-h") {
      line.Help = true;
    } else if (arg == "--lang") {
      line.Jobs.Languages = value();
      if (line.Jobs.Languages.empty()) throw EUsageError{};
    } else if (arg == "--cache-dir") {
      line.Jobs.CacheFolder = value();
    } else if (json && arg == "--json") {
      line.Json = true;
    } else if (format && arg == "--format") {
      line.Format = value();
      if (line.Format != "txt" && line.Format != "vtt" && line.Format != "json") {
        throw EToolError("--format takes txt, vtt or json, not \"" + line.Format + "\"");
      }
    } else if (jobs && (arg == "--jobs" || arg == "-j")) {
      const std::string& n = value();
      char* end = nullptr;
      const long count = std::strtol(n.c_str(), &end, 10);
      // "4x" leaves end at the x and is refused; a number too large for long comes back as the
      // largest or smallest long and fails the range.
      if (n.empty() || *end || count < 1 || count > 256) throw EToolError("--jobs takes a count from 1 to 256");
      line.Jobs.Jobs = static_cast<int>(count);
      line.JobsGiven = true;
    } else if (jobs && arg == "--rebuild") {
      // Comes with the jobs flag: without it, --rebuild is an unknown option.
      line.Jobs.Rebuild = true;
    } else {
      throw UnknownOption(arg);
    }
  }
  return line;
}

// Tells on stderr when --jobs asked for more than the cores or the memory
// hold.
inline void TellJobsAllowed(const TTextCommandLine& line, size_t recordings) {
  std::string why;
  const int jobs = text::JobsAllowed(line.Jobs.Jobs, recordings, &why);
  if (line.JobsGiven && !why.empty()) {
    std::cerr << "tvrtool: --jobs " << line.Jobs.Jobs << ": " << jobs << " at once (" << why << ")\n";
  }
}

inline const char* kTextOptionsHelp =
    "  --lang L         OCR languages, joined by '+' (default eng+kor; Debian packages tesseract-ocr-LANG)\n"
    "  --cache-dir DIR  where the indexes are kept (default $XDG_CACHE_HOME/tevrin-player/text,\n"
    "                   or ~/.cache/tevrin-player/text); one database a recording\n";

}  // namespace tvr::tool
