// tvrtool's command line: the table of commands, --help, and the one-line
// errors every command ends with.

#include <exception>
#include <iostream>
#include <new>
#include <string_view>

#include "core/Version.h"
#include "tools/Commands.h"
#include "tools/ToolMain.h"

namespace tvr::tool {
namespace {

struct TCommand {
  std::string_view Word;
  std::string_view Arguments;
  std::string_view Summary;
  int (*Run)(const TArgs&);
};

#define TVR_COMMAND_ENTRY(Name, word, arguments, summary) TCommand{word, arguments, summary, &Run##Name},
constexpr TCommand kCommands[] = {TVR_TOOL_COMMANDS(TVR_COMMAND_ENTRY)};
#undef TVR_COMMAND_ENTRY

void PrintUsage(std::ostream& out) {
  out << "usage: tvrtool COMMAND ARGUMENTS\n"
         "       tvrtool --help | --version\n\n";
  for (const TCommand& command : kCommands) {
    out << "  tvrtool " << command.Word << ' ' << command.Arguments << "\n      " << command.Summary << '\n';
  }
  out << "\nexit status: 0 done (and the recording intact), 1 frames failed or the recording is damaged,\n"
         "2 wrong command line, or a file that cannot be read or is not a recording\n";
}

}  // namespace

std::vector<std::string> ParseArgs(const TArgs& args, size_t positional,
                                   std::initializer_list<std::pair<const char*, bool*>> allowed) {
  std::vector<std::string> plain;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;  // a file may be called "-x"
      continue;
    }
    bool matched = false;
    for (const auto& [flag, value] : allowed) {
      if (!optionsEnded && arg == flag) *value = matched = true;
    }
    if (matched) continue;
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') throw EUsageError{};
    plain.push_back(arg);
  }
  if (plain.size() != positional) throw EUsageError{};
  return plain;
}

int RunTool(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tvrtool COMMAND ARGUMENTS (tvrtool --help lists the commands)\n";
    return kExitError;
  }
  const std::string_view word = argv[1];
  if (word == "--help" || word == "-h" || word == "help") {
    PrintUsage(std::cout);
    return kExitOk;
  }
  if (word == "--version") {
    std::cout << "tvrtool " TVR_VERSION "\n";
    return kExitOk;
  }
  for (const TCommand& command : kCommands) {
    if (command.Word != word) continue;
    try {
      return command.Run(TArgs(argv + 2, argv + argc));
    } catch (const EUsageError&) {
      std::cerr << "usage: tvrtool " << command.Word << ' ' << command.Arguments << '\n';
    } catch (const std::bad_alloc&) {
      std::cerr << "tvrtool: " << command.Word << ": out of memory\n";
    } catch (const std::exception& e) {  // unreadable or unusable files: one line, never a crash
      std::cerr << "tvrtool: " << e.what() << '\n';
    }
    return kExitError;
  }
  std::cerr << "tvrtool: unknown command \"" << word << "\" (tvrtool --help lists the commands)\n";
  return kExitError;
}

}  // namespace tvr::tool
