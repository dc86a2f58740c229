#include "tools/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/Commands.h"

namespace tvr::tool {

namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

}  // namespace

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void CheckOutputTarget(const std::filesystem::path& target, const TOutputRules& rules) {
  struct stat out {};
  // Following links here: a link to the input is the input.
  if (::stat(target.c_str(), &out) == 0) {
    for (const std::string& input : rules.Inputs) {
      if (SameFile(input, target)) {
        throw EToolError("refusing to write " + Quoted(target) + ": it is the input " + Quoted(input));
      }
    }
    if (!S_ISREG(out.st_mode)) throw EToolError("refusing to write " + Quoted(target) + ": it is not a plain file");
    if (!rules.Overwrite) {
      throw EToolError(Quoted(target) + " exists; give --force (or -y) to replace it");
    }
  } else if (::lstat(target.c_str(), &out) == 0 && !rules.Overwrite) {
    // A link to nowhere: replacing it is still replacing something.
    throw EToolError(Quoted(target) + " exists; give --force (or -y) to replace it");
  }
}

TOutputFile::TOutputFile(std::filesystem::path target, const TOutputRules& rules) : FTarget(std::move(target)) {
  CheckOutputTarget(FTarget, rules);
  const std::filesystem::path dir = FTarget.has_parent_path() ? FTarget.parent_path() : ".";
  // A fresh name of our own, created exclusively: nothing planted in the
  // folder can be written through.
  std::string pattern = (dir / ("." + FTarget.filename().string() + ".part-XXXXXX")).string();
  FHandle = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (FHandle < 0) {
    const int error = errno;
    throw EToolError("cannot write " + Quoted(FTarget) + ": " + std::strerror(error));
  }
  FTemp = pattern;
  ::fchmod(
      FHandle, 0644 & ~[] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mask;
      }());
}

TOutputFile::~TOutputFile() {
  if (FHandle >= 0) ::close(FHandle);
  if (!FCommitted && !FTemp.empty()) ::unlink(FTemp.c_str());
}

void TOutputFile::Fail(const std::string& what, int error) {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  ::unlink(FTemp.c_str());
  FTemp.clear();
  throw EToolError(what + " " + Quoted(FTarget) + ": " + std::strerror(error));
}

void TOutputFile::Write(const void* data, size_t size) { WriteAt(FSize, data, size); }

void TOutputFile::WriteAt(int64_t offset, const void* data, size_t size) {
  if (FHandle < 0) throw EToolError("cannot write " + Quoted(FTarget) + ": already closed");
  const auto* bytes = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(FHandle, bytes + done, size - done, offset + int64_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write", n < 0 ? errno : ENOSPC);
    done += size_t(n);
  }
  FSize = std::max(FSize, offset + int64_t(size));
}

void TOutputFile::Commit() {
  if (FHandle < 0) throw EToolError("cannot write " + Quoted(FTarget) + ": already closed");
  // No fsync: the rename is what keeps a half file from the target's name
  // when the command fails; a power cut is beyond what one file can mend,
  // and a sync per frame would make long runs crawl.
  if (::close(FHandle) != 0) {
    FHandle = -1;
    Fail("cannot write", errno);
  }
  FHandle = -1;
  // rename replaces a link of the target's name, never what it points to.
  if (::rename(FTemp.c_str(), FTarget.c_str()) != 0) Fail("cannot write", errno);
  FCommitted = true;
}

void WriteWholeFile(const std::filesystem::path& target, const TOutputRules& rules, const void* data, size_t size) {
  TOutputFile out(target, rules);
  out.Write(data, size);
  out.Commit();
}

}  // namespace tvr::tool
