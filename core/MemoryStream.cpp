/*
 * Moves bytes in and out of a growable vector at one position, which reads and writes advance by
 * the bytes they moved.
 */
#include "core/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace tvr {

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition >= Size()) return 0;
  const int64_t n = std::min(count, Size() - FPosition);
  std::memcpy(buffer, FBytes.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

void TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return;
  const int64_t end = FPosition + count;
  // The position may lie past the end; the gap is then filled with zeros: size 2, position 5 and
  // count 3 give 8 bytes.
  if (end > Size()) FBytes.resize(static_cast<size_t>(end));
  std::memcpy(FBytes.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
}

void TMemoryStream::CopyFrom(TMemoryStream& source, int64_t count) {
  if (count <= 0) return;
  // Tested before Write, so a short source leaves both streams unchanged.
  if (source.Position() > source.Size() || source.Size() - source.Position() < count) throw EStreamReadError();
  Write(source.Data() + source.Position(), count);
  source.SetPosition(source.Position() + count);
}

void TMemoryStream::LoadFromStream(const TMemoryStream& source) {
  FBytes = source.FBytes;
  FPosition = 0;
}

}  // namespace tvr
