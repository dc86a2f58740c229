#pragma once
// Running a program under limits the tests set, and learning what it cost:
// a cap on the size of any file it writes (a full disk, as the program meets
// it) and its peak resident memory.

#include <string>
#include <vector>

namespace tvr::test {

struct TLimitedRun {
  int ExitCode = -1;
  bool Crashed = false;
  bool TimedOut = false;
  std::string Out, Err;
  long PeakKiB = 0;  // peak resident set of the program
};

// Runs program with args; fileSizeLimit > 0 caps every file it writes (its
// writes past the cap fail with EFBIG). Killed after timeoutSeconds.
TLimitedRun RunLimited(const std::string& program, const std::vector<std::string>& args, long fileSizeLimit = 0,
                       int timeoutSeconds = 120);

}  // namespace tvr::test
