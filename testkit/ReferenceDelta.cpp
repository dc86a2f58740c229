#include "testkit/ReferenceDelta.h"

#include <cstdint>

namespace tvr {

void ApplyLineDelta(TMemoryStream& Previous, TMemoryStream& Script, TMemoryStream& Output) {
  Previous.SetPosition(0);
  Script.SetPosition(0);
  // Where a script stops short, the previous image's bytes stand.
  Output.LoadFromStream(Previous);
  Output.SetPosition(0);

  for (;;) {
    uint8_t head[3];
    if (Script.Read(head, 3) != 3) break;  // a partial head is not a record
    const uint8_t op = head[0];
    const int64_t length = int64_t(head[1]) | int64_t(head[2]) << 8;
    if (Previous.Position() + length > Previous.Size()) break;
    if (op == 0) {
      Output.CopyFrom(Previous, length);
    } else if (op == 1) {
      if (Script.Position() + length > Script.Size()) break;
      Output.CopyFrom(Script, length);
      Previous.SetPosition(Previous.Position() + length);
    } else {
      break;
    }
  }
  Output.SetPosition(0);
}

}  // namespace tvr
