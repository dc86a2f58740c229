// tvrtool-text: reading and searching the text on recordings' screens, for
// tvrtool (ToolFront.h).

#include "tools/ToolLine.h"

int main(int argc, char** argv) {
  using namespace tvr::tool;
  return RunToolLine(argc, argv, [](std::string_view word) -> TCommandRun {
    if (word == "index") return &RunIndex;
    if (word == "search") return &RunSearch;
    if (word == "text") return &RunText;
    return {};
  });
}
