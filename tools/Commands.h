#pragma once
// The subcommands of tvrtool. Adding one takes a line in TVR_TOOL_COMMANDS,
// a file tools/<Name>Command.cpp that defines tvr::tool::Run<Name>, and that
// file in the library of tools/CMakeLists.txt whose dependencies it needs.

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tvr::tool {

// The arguments after the subcommand's name.
using TArgs = std::vector<std::string>;

// Exit statuses of every subcommand.
enum : int {
  kExitOk = 0,       // done, and the recording is intact
  kExitDamaged = 1,  // done, but frames failed or the recording is damaged
  kExitError = 2,    // wrong command line, or a file that cannot be read or is no recording
};

// A wrong command line: main prints what is wrong (when Why says) and the
// subcommand's usage line.
struct EUsageError {
  std::string Why{};
};

// "unknown option "ARG"", quoted as output names are.
EUsageError UnknownOption(const std::string& arg);

// A file that cannot be used; main prints "tvrtool: " and the text, on one line.
class EToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// X(Name, command word, arguments, summary)
#define TVR_TOOL_COMMANDS(X)                                                                                           \
  X(Info, "info", "FILE [--json]", "record counts, duration, image size, voice length and problems")                   \
  X(Frames, "frames", "FILE DIR [--png] [--force]", "write every decoded frame to DIR as frame-NNNNNN.bmp (or .png)")  \
  X(Check, "check", "FILE [--strict]",                                                                                 \
    "decode every frame and voice block; exit 0 only if the recording is intact (--strict: stop at the first damage)") \
  X(Repair, "repair", "IN OUT [--dry-run] [--force]",                                                                  \
    "a clean copy of a damaged recording: every intact record, damaged spans dropped, a report of what was kept")      \
  X(Voice, "voice", "FILE OUT.wav [--force]", "decode all voice, as one stream, into a 16-bit mono 8000 Hz WAV file")  \
  X(Still, "still", "FILE --at TIME OUT [--force]",                                                                    \
    "the picture on screen at TIME (seconds, or [hh:]mm:ss[.mmm]) as .bmp or .png")                                    \
  X(Sheet, "sheet", "FILE OUT.png [--count N] [--width W] [--force]",                                                  \
    "N moments spread evenly (default 12), each W pixels wide (default 320) with its time, as PNG")                    \
  X(Thumbnail, "thumbnail", "FILE OUT.png [--size N] [--force]",                                                       \
    "a picture that stands for the recording, fitted to N x N pixels (default 256), as PNG")                           \
  X(Export, "export", "IN OUT [--from T] [--to T] [--speed X] [--scale WxH|F] [--lossless] [-y] (--help: all)",        \
    "the recording as .mp4, .webm, .mkv, .gif, or its voice as .wav, .opus, .m4a")                                     \
  X(Index, "index", "[--jobs N] [--lang L] [--cache-dir DIR] PATH...",                                                 \
    "read the text on the screen of recordings (folders: every *.tvr) into their search index")                        \
  X(Search, "search", "[--json] [--lang L] [--cache-dir DIR] PATTERN PATH...",                                         \
    "each moment a line holding PATTERN was on the screen, as FILE:TIME: line (exit 1: none)")                         \
  X(Text, "text", "FILE [--format txt|vtt|json] [--keep-ticking]",                                                     \
    "the text on the screen as a timeline, or as WebVTT subtitles")

#define TVR_DECLARE_COMMAND(Name, word, arguments, summary) int Run##Name(const TArgs& args);
TVR_TOOL_COMMANDS(TVR_DECLARE_COMMAND)
#undef TVR_DECLARE_COMMAND

// Splits args into positional arguments and the flags named in allowed
// (each set to true when present); anything else, or a count of positional
// arguments other than positional, throws EUsageError.
std::vector<std::string> ParseArgs(const TArgs& args, size_t positional,
                                   std::initializer_list<std::pair<const char*, bool*>> allowed);

}  // namespace tvr::tool
