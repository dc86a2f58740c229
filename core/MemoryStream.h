#pragma once
// Growable in-memory byte buffer with a size and a read/write position.

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace tvr {

class EStreamReadError : public std::runtime_error {
 public:
  EStreamReadError() : std::runtime_error("Stream read error") {}
};

class TMemoryStream {
 public:
  int64_t Size() const { return static_cast<int64_t>(FBytes.size()); }
  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t position) { FPosition = position < 0 ? 0 : position; }
  // Grows with zero bytes or cuts; the position is left where it was.
  void SetSize(int64_t size) { FBytes.resize(static_cast<size_t>(size < 0 ? 0 : size)); }
  void Clear() {
    FBytes.clear();
    FPosition = 0;
  }
  // Reads up to count bytes from the position; returns how many were read.
  int64_t Read(void* buffer, int64_t count);
  // Writes at the position, growing the buffer as needed.
  void Write(const void* buffer, int64_t count);
  // Reads exactly count bytes from source's position and writes them here;
  // throws EStreamReadError when source holds fewer.
  void CopyFrom(TMemoryStream& source, int64_t count);
  // Replaces the whole content with source's; position 0.
  void LoadFromStream(const TMemoryStream& source);

  uint8_t* Data() { return FBytes.data(); }
  const uint8_t* Data() const { return FBytes.data(); }
  std::vector<uint8_t>& Bytes() { return FBytes; }
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  std::vector<uint8_t> FBytes;
  int64_t FPosition = 0;
};

}  // namespace tvr
