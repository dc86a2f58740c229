#pragma once
// Running a program under limits the tests set, and learning what it cost:
// a cap on the size of any file it writes (a full disk, as the program meets
// it) and its peak resident memory.

#include <functional>
#include <string>
#include <vector>

namespace tvr::test {

struct TLimitedRun {
  int ExitCode = -1;
  bool Crashed = false;
  bool TimedOut = false;
  std::string Out, Err;
  long PeakKiB = 0;        // peak resident set of the program
  int Signal = 0;          // the signal that ended it, if one did
  bool Signalled = false;  // RunSignalled sent its signal
};

// Runs program with args; fileSizeLimit > 0 caps every file it writes (its
// writes past the cap fail with EFBIG). Killed after timeoutSeconds.
TLimitedRun RunLimited(const std::string& program, const std::vector<std::string>& args, long fileSizeLimit = 0,
                       int timeoutSeconds = 120);

// The same, and once ready() says so (asked every millisecond while the
// program runs) sends it signal: a user's Ctrl+C, a kill, a closed terminal.
TLimitedRun RunSignalled(const std::string& program, const std::vector<std::string>& args, int signal,
                         const std::function<bool()>& ready, int timeoutSeconds = 120);

}  // namespace tvr::test
