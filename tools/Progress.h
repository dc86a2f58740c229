#pragma once
// The progress line of tvrtool's long commands on a terminal: percent done,
// speed as a multiple of real time, time left; redrawn at most ten times a
// second on stderr, and nothing at all when stderr is not a terminal.

#include <chrono>
#include <string>

namespace tvr::tool {

class TProgressLine {
 public:
  // label: the command's word; mediaMs: the recording time the whole run
  // covers (0: no speed is shown).
  TProgressLine(std::string label, double mediaMs);
  ~TProgressLine();  // clears the line
  TProgressLine(const TProgressLine&) = delete;
  TProgressLine& operator=(const TProgressLine&) = delete;

  void Update(double fraction);
  // With the recording time done so far, for the speed, when the whole run's
  // is not known up front.
  void Update(double fraction, double mediaDoneMs);
  void Clear();

 private:
  std::string FLabel;
  double FMediaMs;
  bool FShown;  // stderr is a terminal
  bool FDrawn = false;
  std::chrono::steady_clock::time_point FStart, FLast;
};

}  // namespace tvr::tool
