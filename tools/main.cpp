// tvrtool: looks into recordings and gets things out of them. This program
// runs `check` and `repair` itself and hands the other commands to the helper programs
// (ToolFront.h).

#include "tools/ToolFront.h"

int main(int argc, char** argv) {
  using namespace tvr::tool;
  return RunToolLine(argc, argv, [](std::string_view word) -> TCommandRun {
    if (word == "check") return &RunCheck;
    if (word == "repair") return &RunRepair;
    if (word == "voice") return HelperRun("tvrtool-voice", word);
    if (word == "export") return HelperRun("tvrtool-export", word);
    if (word == "thumbnail") return HelperRun("tvrtool-thumbnail", word);
    if (word == "index" || word == "search" || word == "text") return HelperRun("tvrtool-text", word);
    return HelperRun("tvrtool-pictures", word);
  });
}
