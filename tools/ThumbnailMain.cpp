// tvrtool-thumbnail: the thumbnail of a recording, for tvrtool
// (ToolFront.h). File managers run it once per recording, so it loads the
// core and PNG's library only.

#include "tools/ToolLine.h"

int main(int argc, char** argv) {
  using namespace tvr::tool;
  return RunToolLine(argc, argv, [](std::string_view word) -> TCommandRun {
    if (word == "thumbnail") return &RunThumbnail;
    return {};
  });
}
