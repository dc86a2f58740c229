#include "textstore/RecordingIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tvr::text {
namespace {

constexpr int64_t kEdgeBytes = 64 * 1024;
// What names a recording's family of indexes: small, so that a recording
// grown from a short one still begins with it.
constexpr int64_t kHeadBytes = 4 * 1024;
constexpr uint64_t kFnvStart = 1469598103934665603ull;

void Mix(uint64_t& hash, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 1099511628211ull;
  }
}

class TFd {
 public:
  explicit TFd(int fd) : FFd(fd) {}
  ~TFd() {
    if (FFd >= 0) ::close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

 private:
  int FFd;
};

// The hash of count bytes at offset, or nothing when they cannot all be read.
std::optional<uint64_t> HashAt(int fd, int64_t offset, int64_t count) {
  std::vector<uint8_t> buffer(static_cast<size_t>(count));
  const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
  if (got != static_cast<ssize_t>(count)) return std::nullopt;
  uint64_t hash = kFnvStart;
  Mix(hash, buffer.data(), buffer.size());
  return hash;
}

// Where the last 64 KiB begin for HeadTail (after the first 64 KiB when the
// file is shorter than 128 KiB).
int64_t TailStart(int64_t size) { return std::max(std::min(kEdgeBytes, size), size - kEdgeBytes); }

}  // namespace

std::string TRecordingIdentity::HeadPrefix() const {
  char text[32];
  std::snprintf(text, sizeof text, "%016llx-", static_cast<unsigned long long>(Head));
  return text;
}

std::string TRecordingIdentity::Key() const {
  char text[64];
  std::snprintf(text, sizeof text, "%016llx-%llx", static_cast<unsigned long long>(HeadTail),
                static_cast<unsigned long long>(Size));
  return HeadPrefix() + text;
}

TRecordingIdentity IdentifyRecording(const std::string& fileName) {
  TFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  auto fail = [&](int error) { throw std::runtime_error(fileName + ": " + std::strerror(error)); };
  if (fd.Get() < 0) fail(errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) fail(errno);
  if (!S_ISREG(st.st_mode)) throw std::runtime_error(fileName + ": not a regular file");
  TRecordingIdentity id;
  id.Size = st.st_size;
  id.MtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  uint64_t hash = kFnvStart;
  std::vector<uint8_t> buffer(static_cast<size_t>(kEdgeBytes));
  auto readAt = [&](int64_t offset, int64_t count) {
    const ssize_t got = ::pread(fd.Get(), buffer.data(), static_cast<size_t>(count), offset);
    if (got < 0) fail(errno);
    Mix(hash, buffer.data(), static_cast<size_t>(got));
    return static_cast<size_t>(got);
  };
  const size_t headRead = readAt(0, std::min(kEdgeBytes, id.Size));
  id.Head = kFnvStart;
  Mix(id.Head, buffer.data(), std::min(headRead, static_cast<size_t>(kHeadBytes)));
  if (id.Size >= 2 * kEdgeBytes) {
    // The tail read for HeadTail is the last 64 KiB whole.
    const size_t tailRead = readAt(TailStart(id.Size), id.Size - TailStart(id.Size));
    id.Tail = kFnvStart;
    Mix(id.Tail, buffer.data(), tailRead);
  } else {
    if (id.Size > kEdgeBytes) readAt(TailStart(id.Size), id.Size - TailStart(id.Size));
    // The last 64 KiB (the whole file when shorter), wherever the head ends.
    id.Tail = HashAt(fd.Get(), std::max<int64_t>(0, id.Size - kEdgeBytes), std::min(kEdgeBytes, id.Size)).value_or(0);
  }
  const uint64_t size = static_cast<uint64_t>(id.Size);
  Mix(hash, reinterpret_cast<const uint8_t*>(&size), sizeof size);
  id.HeadTail = hash;
  return id;
}

bool BeginsWith(const std::string& fileName, int64_t size, uint64_t tail) {
  TFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0 || size < 0) return false;
  return HashAt(fd.Get(), std::max<int64_t>(0, size - kEdgeBytes), std::min(kEdgeBytes, size)) == tail;
}

}  // namespace tvr::text
