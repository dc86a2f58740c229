/*
 * Replays a delta script over the previous image, and separately checks such a script without
 * touching an image. Both functions walk with two cursors, one in the image and one in the script,
 * under the same bounds. Where the first stops quietly, the second returns text naming the trouble
 * and its byte.
 */
#include "core/LineZip.h"

#include <cstring>

#include "core/LittleEndian.h"

namespace tvr {

void ApplyLineDeltaInPlace(uint8_t* image, int64_t imageSize, const uint8_t* script, int64_t scriptSize,
                           std::vector<TByteSpan>* changed) {
  if (changed) changed->clear();
  int64_t at = 0;  // position in the image
  int64_t sp = 0;  // position in the script
  while (scriptSize - sp >= kDeltaHeadSize) {
    const uint8_t op = script[sp];
    const int64_t length = ReadLE16(script + sp + 1);
    sp += kDeltaHeadSize;
    // Tested for copies as well as inserts, so at never passes imageSize; what earlier operations
    // wrote stays.
    if (at + length > imageSize) break;
    if (op == opCopy) {
      at += length;
    } else if (op == opInsert) {
      if (sp + length > scriptSize) break;
      // Length 0 may come with an empty image, whose pointer is null.
      if (length > 0) std::memcpy(image + at, script + sp, static_cast<size_t>(length));
      if (changed && length > 0) {
        // Inserts of 4 and then 6 bytes from offset 10 give {10, 14}, then {10, 20}; a non-empty
        // copy between them starts a new span.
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
    // sp still points at the head here, so its 3 bytes count: with sp 4, length 5 and a 10-byte
    // script, 12 > 10 and 3 bytes are held.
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
