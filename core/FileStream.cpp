#include "core/FileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tvr {

namespace {

// What a path names when it is not a plain file, in words for the user.
const char* NotAFile(mode_t mode) {
  if (S_ISDIR(mode)) return "is a folder, not a file";
  if (S_ISFIFO(mode)) return "is a pipe (FIFO), not a file";
  if (S_ISCHR(mode)) return "is a character device, not a file";
  if (S_ISBLK(mode)) return "is a block device, not a file";
  if (S_ISSOCK(mode)) return "is a socket, not a file";
  return nullptr;
}

}  // namespace

TFileStream::TFileStream(const std::string& fileName, Share share) : FFileName(fileName) {
  const std::string prefix = "Cannot open file \"" + fileName + "\". ";
  // Opening a FIFO for reading waits for a writer, and reading a device may
  // never end: open without waiting, and keep only plain files.
  FHandle = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (FHandle < 0) throw EFileOpenError(prefix + std::strerror(errno));
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) {
    const int err = errno;
    ::close(FHandle);
    throw EFileOpenError(prefix + std::strerror(err));
  }
  if (const char* what = NotAFile(st.st_mode)) {
    ::close(FHandle);
    throw EFileOpenError(prefix + "It " + what + ".");
  }
  // Reads of a plain file never wait anyway; blocking mode keeps pread simple.
  ::fcntl(FHandle, F_SETFL, ::fcntl(FHandle, F_GETFL) & ~O_NONBLOCK);
  if (share == Share::Exclusive && ::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(FHandle);
    throw EFileOpenError(prefix + (err == EWOULDBLOCK ? std::string("The file is in use by another player.")
                                                      : std::string(std::strerror(err))));
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);  // closing also drops the lock
}

int64_t TFileStream::ReadFile(void* buffer, int64_t count, int64_t at) {
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  while (done < count) {
    ++FReadCalls;
    const ssize_t n = ::pread(FHandle, out + done, static_cast<size_t>(count - done), at + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const bool inBlock = FPosition >= FBlockAt && FPosition + count <= FBlockAt + FBlockSize;
  if (!inBlock && count < kReadAheadBytes / 4) {
    if (!FBlock) FBlock = std::make_unique<uint8_t[]>(size_t(kReadAheadBytes));
    FBlockAt = FPosition;
    FBlockSize = ReadFile(FBlock.get(), kReadAheadBytes, FPosition);
  }
  if (FPosition >= FBlockAt && FPosition < FBlockAt + FBlockSize) {
    const int64_t n = std::min(count, FBlockAt + FBlockSize - FPosition);
    std::memcpy(buffer, FBlock.get() + (FPosition - FBlockAt), size_t(n));
    FPosition += n;
    // A file still being written may hold more now than when the block was read.
    if (n < count) {
      const int64_t more = ReadFile(static_cast<char*>(buffer) + n, count - n, FPosition);
      FPosition += more;
      return n + more;
    }
    return n;
  }
  const int64_t done = ReadFile(buffer, count, FPosition);
  FPosition += done;
  return done;
}

int64_t TFileStream::Size() const {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace tvr
