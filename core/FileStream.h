#pragma once
// Read-only file handle with a 64-bit position, used to walk recordings.
// Opening takes an exclusive advisory lock (flock) when asked, so a second
// player cannot open a recording that is being played.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tvr {

class EFileOpenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TFileStream {
 public:
  enum class Share { Shared, Exclusive };
  // Throws EFileOpenError with a message naming the file and the reason.
  TFileStream(const std::string& fileName, Share share);
  ~TFileStream();
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  // Reads up to count bytes at the position; returns how many were read
  // (fewer only at the end of the file or on a read error).
  int64_t Read(void* buffer, int64_t count);
  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t position) { FPosition = position < 0 ? 0 : position; }
  int64_t Size() const;  // the file's current size
  const std::string& FileName() const { return FFileName; }

 private:
  int FHandle = -1;
  int64_t FPosition = 0;
  std::string FFileName;
};

}  // namespace tvr
