#pragma once
// tvrtool's command line, whichever program runs the command: no command,
// --help and --version, an unknown word, and the one-line errors every
// command ends with. The commands themselves are found by the caller, so a
// program holds only the ones it runs.

#include <functional>
#include <string_view>

#include "tools/Commands.h"

namespace tvr::tool {

struct TCommandText {
  std::string_view Word;
  std::string_view Arguments;
  std::string_view Summary;
};

#define TVR_COMMAND_TEXT(Name, word, arguments, summary) TCommandText{word, arguments, summary},
inline constexpr TCommandText kCommandTexts[] = {TVR_TOOL_COMMANDS(TVR_COMMAND_TEXT)};
#undef TVR_COMMAND_TEXT

using TCommandRun = std::function<int(const TArgs&)>;

// argv[1] is the command, whose runner find gives (a known word always has
// one); returns the exit status.
int RunToolLine(int argc, char** argv, const std::function<TCommandRun(std::string_view word)>& find);

}  // namespace tvr::tool
