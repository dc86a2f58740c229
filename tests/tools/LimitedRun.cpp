/*
 * Forks a program, polls it until it ends or its time runs out, and reports how it ended, its peak
 * memory and what it printed. Both public functions go through one routine; the child's output
 * lands in temporary files, so it can print any amount without blocking on a reader.
 */
#include "tools/LimitedRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tvr::test {

namespace {

// The child shares this descriptor's file offset, so its writes leave it at the end; without the
// rewind nothing would be read.
std::string Slurp(int fd) {
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  return text;
}

int TempFile() {
  char name[] = "/tmp/tvr-run-XXXXXX";
  const int fd = ::mkstemp(name);
  ::unlink(name);
  return fd;
}

}  // namespace

namespace {

TLimitedRun Run(const std::string& program, const std::vector<std::string>& args, long fileSizeLimit,
                int timeoutSeconds, int signal, const std::function<bool()>& ready) {
  TLimitedRun run;
  const int out = TempFile(), err = TempFile();
  // These pointers borrow from program and args, which must outlive the execv call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out, 1);
    ::dup2(err, 2);
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    // Both the ignored signal and the limit survive execv. The cap also covers captured output,
    // since that goes to regular files.
    if (fileSizeLimit > 0) {
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the cap fails instead of killing
      const rlimit cap{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
      ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    // Testing signal first keeps RunLimited's empty ready from being called.
    if (signal != 0 && !run.Signalled && ready()) {
      ::kill(pid, signal);
      run.Signalled = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      run.TimedOut = true;
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(signal != 0 && !run.Signalled ? 1 : 10));
  }
  // With SIGINT sent, death by SIGINT is no crash, but death by SIGSEGV still is.
  run.Crashed = WIFSIGNALED(status) && !run.TimedOut && !(run.Signalled && WTERMSIG(status) == signal);
  run.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // A failed execv shows up here as 127.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.PeakKiB = usage.ru_maxrss;
  run.Out = Slurp(out);
  run.Err = Slurp(err);
  ::close(out);
  ::close(err);
  return run;
}

}  // namespace

TLimitedRun RunLimited(const std::string& program, const std::vector<std::string>& args, long fileSizeLimit,
                       int timeoutSeconds) {
  return Run(program, args, fileSizeLimit, timeoutSeconds, 0, {});
}

TLimitedRun RunSignalled(const std::string& program, const std::vector<std::string>& args, int signal,
                         const std::function<bool()>& ready, int timeoutSeconds) {
  return Run(program, args, 0, timeoutSeconds, signal, ready);
}

}  // namespace tvr::test
