/*
 * Turns an argument vector into one command's exit status. RunToolLine answers help and version
 * requests itself, then looks the word up in kCommandTexts before asking find for a runner, so the
 * table decides which words are known and find how they run. An EUsageError thrown by ParseArgs
 * inside a runner travels back to RunToolLine, which prints it with that command's usage.
 */
#include "tools/ToolLine.h"

#include <exception>
#include <iostream>
#include <new>

#include "core/SafeOutput.h"
#include "core/Version.h"

namespace tvr::tool {
namespace {

void PrintUsage(std::ostream& out) {
  out << "usage: tvrtool COMMAND ARGUMENTS\n"
         "       tvrtool --help | --version\n\n";
  for (const TCommandText& command : kCommandTexts) {
    out << "  tvrtool " << command.Word << ' ' << command.Arguments << "\n      " << command.Summary << '\n';
  }
  out << "\nexit status: 0 done (and the recording intact), 1 frames failed or the recording is damaged,\n"
         "2 wrong command line, or a file that cannot be read or is not a recording\n";
}

}  // namespace

// Flags may stand anywhere before "--". With positional 2 and --force allowed, "a --force b"
// yields {a, b} and sets the bool, while "-- --force b" yields {--force, b} and leaves it alone. A
// bool is written only on a match, so the caller must initialise it.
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
    // A lone "-" is one character long and so passes as a plain argument.
    if (!optionsEnded && arg.size() > 1 && arg[0] == '-') throw UnknownOption(arg);
    plain.push_back(arg);
  }
  if (plain.size() != positional) throw EUsageError{};
  return plain;
}

EUsageError UnknownOption(const std::string& arg) { return {"unknown option " + QuotedName(arg)}; }

int RunToolLine(int argc, char** argv, const std::function<TCommandRun(std::string_view word)>& find) {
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
  for (const TCommandText& command : kCommandTexts) {
    if (command.Word != word) continue;
    try {
      const TCommandRun run = find(word);
      if (!run) throw EToolError(std::string(word) + ": this program does not run it");
      // With no further arguments the range is empty, as argc is at least 2 here. A HelperRun
      // runner comes back only by throwing, since success replaces the process.
      return run(TArgs(argv + 2, argv + argc));
    } catch (const EUsageError& e) {
      // One line: what is wrong, when known, then the usage.
      if (!e.Why.empty()) std::cerr << "tvrtool: " << command.Word << ": " << e.Why << "; ";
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
