// tvrtool-voice: a recording's voice as a WAV file, for tvrtool (ToolFront.h).

#include "tools/ToolLine.h"

int main(int argc, char** argv) {
  using namespace tvr::tool;
  return RunToolLine(argc, argv, [](std::string_view word) -> TCommandRun {
    if (word == "voice") return &RunVoice;
    return {};
  });
}
