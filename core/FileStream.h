#pragma once
// Read-only file handle with a 64-bit position, used to walk recordings.
// Opening takes an exclusive advisory lock (flock) when asked, so a second
// player cannot open a recording that is being played.
//
// Small reads are served from a block read ahead (kReadAheadBytes), so a
// walk over millions of small records costs a system call per block, not
// one per record; a read of a block or more goes straight to the file.
// Only bytes the file held when they were read are served: a read past
// what the block holds (a file still being written) reads the file again.

#include <cstdint>
#include <memory>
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
  // The reads asked of the system so far: a walk reads in blocks, so this
  // grows with the bytes walked, not with the records.
  int64_t ReadCalls() const { return FReadCalls; }

  static constexpr int64_t kReadAheadBytes = 256 * 1024;

 private:
  // Reads straight from the file at the position, as many as it gives.
  int64_t ReadFile(void* buffer, int64_t count, int64_t at);

  int FHandle = -1;
  int64_t FPosition = 0;
  int64_t FReadCalls = 0;
  std::string FFileName;
  // The block read ahead: FBlockSize bytes of the file from FBlockAt
  // (made at the first small read).
  std::unique_ptr<uint8_t[]> FBlock;
  int64_t FBlockAt = 0;
  int64_t FBlockSize = 0;
};

}  // namespace tvr
