#pragma once
// The programs tvrtool is made of. `tvrtool` itself starts in a few
// milliseconds: it holds the command line and `check`, on the core alone, and
// hands every other command to a helper program that loads the libraries
// that command needs, by replacing itself with it (the same process, its
// arguments, output and exit status):
//   tvrtool-pictures  info, frames, still, sheet              Qt Gui
//   tvrtool-thumbnail thumbnail                               libpng (no Qt)
//   tvrtool-voice     voice                                   libavcodec
//   tvrtool-export    export                                  FFmpeg's libraries, Qt Gui
//   tvrtool-text      index, search, text                     Tesseract, SQLite, Qt Gui
// `check` decodes voice records through tvrtool-voicecheck.so (libavcodec),
// loaded at the first voice record. Installed, the helpers are in
// ../libexec/tevrin-player/ from tvrtool's folder; in the build tree, beside it.

#include <string>
#include <string_view>

#include "tools/ToolLine.h"

namespace tvr::tool {

// The path of a helper program or module by its file name; throws EToolError
// when it is in neither place.
std::string HelperPath(std::string_view name);

// A runner that replaces this process with the helper program, running the
// command word with the arguments it is given.
TCommandRun HelperRun(std::string_view program, std::string_view word);

}  // namespace tvr::tool
