/*
 * Turns bytes into either a finished file under the target's name or an ordered stream. Examine
 * sorts the target into one of the two ways or throws, and both CheckOutputTarget and the
 * TSafeOutput constructor go through it, so an early check and the real opening follow the same
 * rules. After construction come any number of Write and WriteAt calls, then one Commit. FHandle
 * at -1 marks an object that is finished or has failed, and a non-empty FTemp marks a temporary
 * file that Discard must still remove.
 */
#include "core/SafeOutput.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tvr {
namespace {

std::string Reason(int error) { return std::strerror(error); }

// Works on the text alone: "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result
// can be handed to a system call as it is.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a pipe (FIFO)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a plain file";
}

// Inode numbers are unique only within one device, so both halves must match.
bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The system's own folders: names there stand for devices and the program's
// own streams (/dev/stdout, /proc/self/fd/1), never for files to replace.
bool InSystemFolder(const std::string& path) {
  // Only the folder is resolved, not the last name, so this also works for a target that does not
  // exist yet. Links among the parent folders are seen through here.
  char real[PATH_MAX];
  if (::realpath(Folder(path).c_str(), real) == nullptr) return false;
  const std::string folder = real;
  for (const char* top : {"/dev", "/proc"}) {
    const size_t n = std::strlen(top);
    // The character after the prefix must end the name: "/dev" and "/dev/pts" match, "/devel" does
    // not.
    if (folder.compare(0, n, top) == 0 && (folder.size() == n || folder[n] == '/')) return true;
  }
  return false;
}

// Whether the target, or any link on the way from it, lies in a system folder.
bool LeadsIntoSystemFolder(const std::string& target) {
  std::string at = target;
  // The bound ends a loop of links that point at each other.
  for (int hop = 0; hop < 40; ++hop) {
    if (InSystemFolder(at)) return true;
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), link, sizeof link - 1);
    if (n <= 0) return false;
    // readlink writes no terminating zero, so the length it returned marks the end of the text.
    const std::string next(link, size_t(n));
    // A relative link counts from the folder that holds it: "out/log" linking to "../x" becomes
    // "out/../x".
    at = next[0] == '/' ? next : Folder(at) + "/" + next;
  }
  return false;
}

// StandardOutput is set only together with Stream, and tells the constructor to borrow descriptor
// 1 instead of opening the target by name.
struct TTargetState {
  TOutputWay Way = TOutputWay::File;
  bool StandardOutput = false;
};

TTargetState Examine(const std::string& target, const TOutputRules& rules) {
  if (target.empty()) throw EOutputError("an output needs a name");
  const std::string name = QuotedName(target);
  struct stat followed {};
  const bool stdOut = target == "-";
  // Both calls describe what the bytes would finally reach: stat follows links, and fstat sees
  // through a shell redirection, so "-" redirected onto an input is caught below as well.
  const bool exists = stdOut ? ::fstat(1, &followed) == 0 : ::stat(target.c_str(), &followed) == 0;
  if (exists) {
    for (const std::string& input : rules.Inputs) {
      struct stat in {};
      if (::stat(input.c_str(), &in) == 0 && SameInode(in, followed)) {
        throw EOutputError("refusing to write " + name + ": it is the input " + QuotedName(input));
      }
    }
  }
  const bool system = stdOut || LeadsIntoSystemFolder(target);
  // Pipes, character devices and sockets count as streams wherever they lie; folders and block
  // devices outside the system folders fall through to the plain file test further down.
  const bool special =
      exists && (S_ISFIFO(followed.st_mode) || S_ISCHR(followed.st_mode) || S_ISSOCK(followed.st_mode));
  if (system || special) {
    const std::string what = stdOut ? "standard output" : exists ? KindText(followed.st_mode) : "in a system folder";
    if (!exists && !stdOut) {
      throw EOutputError("refusing to write " + name + ": no file is ever made in a system folder");
    }
    if (exists && (S_ISDIR(followed.st_mode) || S_ISBLK(followed.st_mode))) {
      throw EOutputError("refusing to write " + name + ": it is " + what);
    }
    if (!rules.MayStream) {
      throw EOutputError("cannot write " + name + ": it is " + what +
                         ", and this output cannot be streamed (it is finished by going back to its start); "
                         "give a file name");
    }
    return {TOutputWay::Stream, stdOut};
  }
  if (exists && !S_ISREG(followed.st_mode)) {
    throw EOutputError("refusing to write " + name + ": it is " + KindText(followed.st_mode));
  }
  struct stat own {};
  if (::lstat(target.c_str(), &own) == 0 && !rules.Overwrite) {
    // A link to nowhere counts: replacing it is still replacing something.
    throw EOutputError(name + " exists; give --force (or -y) to replace it");
  }
  return {TOutputWay::File, false};
}

}  // namespace

std::string QuotedName(const std::string& target) {
  std::string text = "\"";
  // The byte must be unsigned: as a signed char, bytes from 0x80 up would be negative and pass for
  // control bytes, breaking up UTF-8 names. A newline comes out as \x0a.
  for (const unsigned char c : target) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      text += code;
    } else {
      text += char(c);
    }
  }
  return text + "\"";
}

TOutputWay CheckOutputTarget(const std::string& target, const TOutputRules& rules) {
  return Examine(target, rules).Way;
}

TSafeOutput::TSafeOutput(std::string target, const TOutputRules& rules) : FTarget(std::move(target)), FRules(rules) {
  const TTargetState state = Examine(FTarget, FRules);
  FWay = state.Way;
  if (FWay == TOutputWay::Stream) {
    if (state.StandardOutput) {
      FHandle = 1;
      // Keeps Commit and Discard from closing the process's own standard output.
      FOwnHandle = false;
      return;
    }
    // Non-blocking, so that a pipe nobody reads is refused, not waited on.
    FHandle = ::open(FTarget.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (FHandle < 0) {
      const int error = errno;
      if (error == ENXIO) throw EOutputError("cannot write " + QuotedName(FTarget) + ": no program reads the pipe");
      throw EOutputError("cannot write " + QuotedName(FTarget) + ": " + Reason(error));
    }
    // Back to blocking once the open has succeeded: otherwise a full pipe would make write fail
    // with EAGAIN, which Write treats as an error.
    const int flags = ::fcntl(FHandle, F_GETFL);
    if (flags >= 0) ::fcntl(FHandle, F_SETFL, flags & ~O_NONBLOCK);
    return;
  }
  const std::string folder = Folder(FTarget);
  SweepStaleTemps(folder);
  // The temporary file shares the target's folder because rename and link cannot cross file
  // systems. For "/" the folder part is dropped, giving "/" plus the pattern and not "//".
  std::string pattern = (folder == "/" ? "" : folder) + "/" + TempNamePattern(BaseName(FTarget));
  if (FTarget.find('/') == std::string::npos) pattern = TempNamePattern(FTarget);
  // No signal between making the file and guarding it.
  const TSignalsHeld held;
  // mkostemp fills in the pattern in place, so afterwards it holds the real name, which FTemp
  // takes over.
  FHandle = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (FHandle < 0) {
    const int error = errno;
    throw EOutputError("cannot write " + QuotedName(FTarget) + ": " + Reason(error));
  }
  FTemp = pattern;
  FGuard.emplace(FTemp, false);
  // As any new file: readable by all, less what the umask takes.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(FHandle, 0644 & ~mask);
}

TSafeOutput::~TSafeOutput() { Discard(); }

// Can be called repeatedly: each step leaves its member in the state that makes the next call skip
// it. After a successful Commit it finds nothing to close or unlink.
void TSafeOutput::Discard() {
  if (FHandle >= 0 && FOwnHandle) ::close(FHandle);
  FHandle = -1;
  if (!FTemp.empty()) ::unlink(FTemp.c_str());
  FTemp.clear();
  FGuard.reset();
}

// The error comes in by value because the close and unlink in Discard may change errno.
void TSafeOutput::Fail(int error) {
  Discard();
  throw EOutputError("cannot write " + QuotedName(FTarget) + ": " + Reason(error));
}

void TSafeOutput::Write(const void* data, size_t size) {
  if (FWay == TOutputWay::File) {
    // Appends at the furthest end reached: after 100 bytes, a WriteAt of 10 bytes at 0 leaves
    // FSize at 100, and the next Write starts there.
    WriteAt(FSize, data, size);
    return;
  }
  if (FHandle < 0) throw EOutputError("cannot write " + QuotedName(FTarget) + ": already closed");
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(FHandle, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes no bytes is reported as a full disk, since retrying it could loop
    // forever.
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
    done += size_t(n);
  }
  FSize += int64_t(size);
}

void TSafeOutput::WriteAt(int64_t offset, const void* data, size_t size) {
  if (FHandle < 0) throw EOutputError("cannot write " + QuotedName(FTarget) + ": already closed");
  if (FWay == TOutputWay::Stream) {
    if (offset != FSize) throw EOutputError("cannot write " + QuotedName(FTarget) + ": a stream cannot go back");
    Write(data, size);
    return;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(FHandle, bytes + done, size - done, offset + int64_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail(n < 0 ? errno : ENOSPC);
    done += size_t(n);
  }
  FSize = std::max(FSize, offset + int64_t(size));
}

void TSafeOutput::Commit() {
  if (FHandle < 0) throw EOutputError("cannot write " + QuotedName(FTarget) + ": already closed");
  if (FWay == TOutputWay::Stream) {
    if (FOwnHandle && ::close(FHandle) != 0) {
      const int error = errno;
      // Cleared before Fail, so that Discard does not close the same descriptor twice.
      FHandle = -1;
      Fail(error);
    }
    FHandle = -1;
    return;
  }
  // A full disk can surface only here (delayed allocation, network folders).
  if (FRules.Sync && ::fsync(FHandle) != 0) Fail(errno);
  const int closed = ::close(FHandle);
  FHandle = -1;
  if (closed != 0) Fail(errno);
  if (FRules.Overwrite) {
    // rename replaces a link of the target's name, never what it points to.
    if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) Fail(errno);
  } else {
    // Something may have taken the name since it was checked: keep it.
    int done = ::renameat2(AT_FDCWD, FTemp.c_str(), AT_FDCWD, FTarget.c_str(), RENAME_NOREPLACE);
    // The file system or the kernel may lack the no-replace rename. link also fails with EEXIST on
    // a taken name, so the promise holds; on success both names are the same file and the
    // temporary one is dropped.
    if (done != 0 && (errno == EINVAL || errno == ENOSYS)) {
      done = ::link(FTemp.c_str(), FTarget.c_str());
      if (done == 0) ::unlink(FTemp.c_str());
    }
    if (done != 0) {
      const int error = errno;
      if (error == EEXIST) {
        Discard();
        throw EOutputError(QuotedName(FTarget) + " exists; give --force (or -y) to replace it");
      }
      Fail(error);
    }
  }
  // The temporary name is gone by now, so the destructor must not try to unlink it.
  FTemp.clear();
  FGuard.reset();
  if (FRules.Sync) {
    // The new name itself reaches the disk.
    const int folder = ::open(Folder(FTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
  }
}

// If Write or Commit throws, the destructor of out clears up. A size of 0 still produces an empty
// file.
void WriteWholeFile(const std::string& target, const TOutputRules& rules, const void* data, size_t size) {
  TSafeOutput out(target, rules);
  out.Write(data, size);
  out.Commit();
}

}  // namespace tvr
