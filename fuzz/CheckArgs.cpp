// `tvrtool check` linked into a fuzz target or a test rather than the tool:
// the tool's command-line parsing lives beside its main(), so this gives the
// check its one argument, the file, as given.

#include "tools/Commands.h"

namespace tvr::tool {

std::vector<std::string> ParseArgs(const TArgs& args, size_t, std::initializer_list<std::pair<const char*, bool*>>) {
  return args;
}

}  // namespace tvr::tool
