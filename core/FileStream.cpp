#include "core/FileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvr {

TFileStream::TFileStream(const std::string& fileName, Share share) : FFileName(fileName) {
  FHandle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (FHandle < 0) {
    throw EFileOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(FHandle, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(FHandle);
    throw EFileOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(err));
  }
  if (share == Share::Exclusive && ::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(FHandle);
    throw EFileOpenError(
        "Cannot open file \"" + fileName + "\". " +
        (err == EWOULDBLOCK ? std::string("The file is in use by another player.") : std::string(std::strerror(err))));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);  // closing also drops the lock
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(FHandle, out + done, static_cast<size_t>(count - done), FPosition);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
    FPosition += n;
  }
  return done;
}

int64_t TFileStream::Size() const {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace tvr
