// tvrtool-export: a recording as a common media file, for tvrtool
// (ToolFront.h).

#include "tools/ToolLine.h"

int main(int argc, char** argv) {
  using namespace tvr::tool;
  return RunToolLine(argc, argv, [](std::string_view word) -> TCommandRun {
    if (word == "export") return &RunExport;
    return {};
  });
}
