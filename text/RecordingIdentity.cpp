/*
 * Identifies a regular file by its size, modification time and a hash over its two ends.
 * IdentifyRecording takes metadata and bytes from one open descriptor, so both describe the same
 * file even if the name is replaced meanwhile. Failures leave by exception, and TFd closes the
 * descriptor on the way out.
 */
#include "text/RecordingIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace tvr::text {
namespace {

constexpr int64_t kEdgeBytes = 64 * 1024;

// The hash carries over from call to call, so the order of the calls shapes the result.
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

}  // namespace

std::string TRecordingIdentity::Key() const {
  char text[64];
  // At most 16 + 1 + 16 characters, which 64 bytes hold; a size of 65536 ends the key in "-10000".
  std::snprintf(text, sizeof text, "%016llx-%llx", static_cast<unsigned long long>(HeadTail),
                static_cast<unsigned long long>(Size));
  return text;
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
  uint64_t hash = 1469598103934665603ull;
  std::vector<uint8_t> buffer(static_cast<size_t>(kEdgeBytes));
  auto readAt = [&](int64_t offset, int64_t count) {
    const ssize_t got = ::pread(fd.Get(), buffer.data(), static_cast<size_t>(count), offset);
    if (got < 0) fail(errno);
    Mix(hash, buffer.data(), static_cast<size_t>(got));
  };
  readAt(0, std::min(kEdgeBytes, id.Size));
  // The tail starts no earlier than where the head ends, so no byte is hashed twice: 100 KiB adds
  // its last 36 KiB, 200 KiB adds 64 KiB from offset 136 KiB.
  if (id.Size > kEdgeBytes)
    readAt(std::max(kEdgeBytes, id.Size - kEdgeBytes), std::min(kEdgeBytes, id.Size - kEdgeBytes));
  const uint64_t size = static_cast<uint64_t>(id.Size);
  // For an empty file these eight bytes are all that is hashed.
  Mix(hash, reinterpret_cast<const uint8_t*>(&size), sizeof size);
  id.HeadTail = hash;
  return id;
}

}  // namespace tvr::text
