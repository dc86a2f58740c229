/*
 * Writes a record header's three fields as consecutive little-endian 32-bit words: Kind, Delay,
 * then Size.
 */
#include "core/TvrFormat.h"

#include "core/LittleEndian.h"

namespace tvr {

void SerializeRecordHeader(const TRecordHeader& header, uint8_t (&bytes)[kRecordHeaderSize]) {
  WriteLE32(bytes, header.Kind);
  WriteLE32(bytes + 4, header.Delay);
  WriteLE32(bytes + 8, header.Size);
}

}  // namespace tvr
