// tvrtool-pictures: the commands that look at a recording's pictures, for
// tvrtool (ToolFront.h).

#include "tools/ToolLine.h"

int main(int argc, char** argv) {
  using namespace tvr::tool;
  return RunToolLine(argc, argv, [](std::string_view word) -> TCommandRun {
    if (word == "info") return &RunInfo;
    if (word == "frames") return &RunFrames;
    if (word == "still") return &RunStill;
    if (word == "sheet") return &RunSheet;
    return {};
  });
}
