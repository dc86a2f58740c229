#include "core/TempRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace tvr {
namespace {

// A slot is free (0), being filled or emptied (1), or holds a path the
// signal handler may remove (2). The handler reads only slots in state 2,
// whose path no thread changes meanwhile.
struct TSlot {
  std::atomic<int> State{0};
  bool Folder = false;
  char Path[PATH_MAX] = {};
};

constexpr int kSlots = 32;
TSlot GSlots[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What getdents64 hands back, laid out as the kernel writes it.
struct TDirent64 {
  uint64_t Inode;
  int64_t Offset;
  unsigned short Length;
  unsigned char Type;
  char Name[1];
};

// Removes the entries directly in a folder, then the folder: only system
// calls, so a signal handler may do it.
void RemoveFolderNow(const char* path) {
  const int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) {
    alignas(8) char buffer[4096];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
      if (n <= 0) break;
      for (long at = 0; at < n;) {
        const auto* entry = reinterpret_cast<const TDirent64*>(buffer + at);
        const char* name = entry->Name;
        const bool dot = name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
        if (!dot) ::unlinkat(dir, name, 0);
        at += entry->Length;
      }
    }
    ::close(dir);
  }
  ::rmdir(path);
}

extern "C" void RemoveTempsAndDie(int signal) {
  const int saved = errno;
  for (TSlot& slot : GSlots) {
    if (slot.State.load(std::memory_order_acquire) != 2) continue;
    if (slot.Folder) {
      RemoveFolderNow(slot.Path);
    } else {
      ::unlink(slot.Path);
    }
  }
  // Then what the signal would have done without us: the status a shell
  // reports stays "killed by SIGINT".
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  ::sigaction(signal, &plain, nullptr);
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, signal);
  ::sigprocmask(SIG_UNBLOCK, &just, nullptr);
  ::raise(signal);
  errno = saved;
}

// Once, before the first temporary file: a signal left to its default
// would end the program with the file still there. A signal the program
// ignores (nohup) or handles itself is left alone; a handler installed
// later (export's Ctrl+C) has the file removed by its own unwinding.
void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int signal : kSignals) {
      struct sigaction old = {};
      if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action = {};
      action.sa_handler = RemoveTempsAndDie;
      sigemptyset(&action.sa_mask);
      for (const int other : kSignals) sigaddset(&action.sa_mask, other);
      ::sigaction(signal, &action, nullptr);
    }
  });
}

}  // namespace

TSignalsHeld::TSignalsHeld() {
  sigset_t stop;
  sigemptyset(&stop);
  for (const int signal : kSignals) sigaddset(&stop, signal);
  ::pthread_sigmask(SIG_BLOCK, &stop, &FOld);
}

TSignalsHeld::~TSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &FOld, nullptr); }

TTempGuard::TTempGuard(const std::string& path, bool folder) {
  if (path.size() >= PATH_MAX) return;
  InstallHandlers();
  for (int i = 0; i < kSlots; ++i) {
    int expected = 0;
    if (!GSlots[i].State.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) continue;
    std::memcpy(GSlots[i].Path, path.c_str(), path.size() + 1);
    GSlots[i].Folder = folder;
    GSlots[i].State.store(2, std::memory_order_release);
    FSlot = i;
    return;
  }
}

void TTempGuard::Release() {
  if (FSlot < 0) return;
  GSlots[FSlot].State.store(0, std::memory_order_release);
  FSlot = -1;
}

std::string TempNamePattern(const std::string& fileName) { return "." + fileName + ".part-XXXXXX"; }

bool IsTempName(const std::string& name) {
  constexpr size_t kTail = 12;  // ".part-" and six characters
  if (name.size() < 2 + kTail || name[0] != '.') return false;
  const size_t tail = name.size() - kTail;
  if (name.compare(tail, 6, ".part-") != 0) return false;
  for (size_t i = tail + 6; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

void SweepStaleTemps(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const int fd = ::dirfd(dir);
  const time_t dayAgo = ::time(nullptr) - 24 * 60 * 60;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsTempName(name)) continue;
    struct stat info {};
    if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (info.st_uid != ::geteuid() || info.st_mtime > dayAgo) continue;
    if (S_ISREG(info.st_mode)) {
      ::unlinkat(fd, name.c_str(), 0);
    } else if (S_ISDIR(info.st_mode)) {
      RemoveFolderNow(((folder.empty() ? std::string(".") : folder) + "/" + name).c_str());
    }
  }
  ::closedir(dir);
}

}  // namespace tvr
