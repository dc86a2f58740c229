#include "core/LineZip.h"

#include <cstring>

#include "core/LittleEndian.h"

namespace tvr {

void ApplyLineDelta(TMemoryStream& Previous, TMemoryStream& Script, TMemoryStream& Output) {
  Previous.SetPosition(0);
  Script.SetPosition(0);
  // Where a script stops short, the previous image's bytes stand.
  Output.LoadFromStream(Previous);
  Output.SetPosition(0);

  for (;;) {
    uint8_t head[kDeltaHeadSize];
    if (Script.Read(head, kDeltaHeadSize) != kDeltaHeadSize) break;  // a partial head is not a record
    const uint8_t op = head[0];
    const int64_t length = ReadLE16(head + 1);
    if (Previous.Position() + length > Previous.Size()) break;
    if (op == opCopy) {
      Output.CopyFrom(Previous, length);
    } else if (op == opInsert) {
      if (Script.Position() + length > Script.Size()) break;
      Output.CopyFrom(Script, length);
      Previous.SetPosition(Previous.Position() + length);
    } else {
      break;
    }
  }
  Output.SetPosition(0);
}

void ApplyLineDeltaInPlace(uint8_t* image, int64_t imageSize, const uint8_t* script, int64_t scriptSize,
                           std::vector<TByteSpan>* changed) {
  if (changed) changed->clear();
  int64_t at = 0;  // position in the image
  int64_t sp = 0;  // position in the script
  while (scriptSize - sp >= kDeltaHeadSize) {
    const uint8_t op = script[sp];
    const int64_t length = ReadLE16(script + sp + 1);
    sp += kDeltaHeadSize;
    if (at + length > imageSize) break;
    if (op == opCopy) {
      at += length;
    } else if (op == opInsert) {
      if (sp + length > scriptSize) break;
      // Length 0 may come with an empty image, whose pointer is null.
      if (length > 0) std::memcpy(image + at, script + sp, static_cast<size_t>(length));
      if (changed && length > 0) {
        if (!changed->empty() && changed->back().End == at) {
          changed->back().End = at + length;
        } else {
          changed->push_back({at, at + length});
        }
      }
      at += length;
      sp += length;
    } else {
      break;
    }
  }
}

std::string DeltaScriptProblem(const uint8_t* script, int64_t scriptSize, int64_t imageSize) {
  int64_t at = 0;
  int64_t sp = 0;
  const auto where = [&sp] { return " at byte " + std::to_string(sp) + " of the delta script"; };
  while (sp < scriptSize) {
    if (scriptSize - sp < kDeltaHeadSize) {
      return "the delta script ends inside an operation's head" + where() + " (" + std::to_string(scriptSize - sp) +
             " of 3 bytes)";
    }
    const uint8_t op = script[sp];
    const int64_t length = ReadLE16(script + sp + 1);
    if (op != opCopy && op != opInsert) return "unknown operation " + std::to_string(op) + where();
    if (op == opInsert && sp + kDeltaHeadSize + length > scriptSize) {
      return "an insert" + where() + " claims " + std::to_string(length) + " bytes, the script holds " +
             std::to_string(scriptSize - sp - kDeltaHeadSize);
    }
    if (at + length > imageSize) {
      return "the delta script writes past the picture" + where() + " (to byte " + std::to_string(at + length) +
             " of " + std::to_string(imageSize) + ")";
    }
    sp += kDeltaHeadSize + (op == opInsert ? length : 0);
    at += length;
  }
  return {};
}

}  // namespace tvr
