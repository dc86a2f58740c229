#pragma once
// An anonymous in-memory file with a path, so code that opens recordings by
// name can be fed the fuzzer's bytes without touching the disk.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace tvr::fuzz {

class TMemFile {
 public:
  TMemFile() : FHandle(::memfd_create("tvr-fuzz", MFD_CLOEXEC)) {
    if (FHandle < 0) std::abort();
    FPath = "/proc/self/fd/" + std::to_string(FHandle);
  }
  ~TMemFile() { ::close(FHandle); }
  TMemFile(const TMemFile&) = delete;
  TMemFile& operator=(const TMemFile&) = delete;

  void Replace(const uint8_t* data, size_t size) {
    if (::ftruncate(FHandle, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(FHandle, data + done, size - done, off_t(done));
      if (n <= 0) std::abort();
      done += size_t(n);
    }
  }
  const std::string& Path() const { return FPath; }

 private:
  int FHandle;
  std::string FPath;
};

}  // namespace tvr::fuzz
