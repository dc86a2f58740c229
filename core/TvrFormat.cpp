#include "core/TvrFormat.h"

namespace tvr {
namespace {
int32_t ReadLE32(const uint8_t* p) {
  const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  return static_cast<int32_t>(v);
}
void WriteLE32(uint8_t* p, int32_t value) {
  const auto v = static_cast<uint32_t>(value);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}
}  // namespace

TRecordHeader ParseRecordHeader(const uint8_t (&bytes)[kRecordHeaderSize]) {
  return TRecordHeader{ReadLE32(bytes), ReadLE32(bytes + 4), ReadLE32(bytes + 8)};
}

void SerializeRecordHeader(const TRecordHeader& header, uint8_t (&bytes)[kRecordHeaderSize]) {
  WriteLE32(bytes, header.Kind);
  WriteLE32(bytes + 4, header.Delay);
  WriteLE32(bytes + 8, header.Size);
}

}  // namespace tvr
