// Every command in one process: the tests and the fuzz targets run the
// command line this way.

#include "tools/ToolMain.h"

#include "tools/ToolLine.h"

namespace tvr::tool {

int RunTool(int argc, char** argv) {
  return RunToolLine(argc, argv, [](std::string_view word) -> TCommandRun {
#define TVR_COMMAND_RUN(Name, commandWord, arguments, summary) \
  if (word == commandWord) return &Run##Name;
    TVR_TOOL_COMMANDS(TVR_COMMAND_RUN)
#undef TVR_COMMAND_RUN
    return {};
  });
}

}  // namespace tvr::tool
