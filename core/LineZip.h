#pragma once
// Delta scripts: a run of 3-byte heads (Op, Length little-endian 16-bit).
// opCopy keeps Length bytes of the previous image; opInsert is followed by
// Length literal bytes that replace them. Any other Op ends the script.

#include <cstdint>
#include <string>
#include <vector>

#include "core/MemoryStream.h"

namespace tvr {

enum : uint8_t { opCopy = 0, opInsert = 1 };
inline constexpr int64_t kDeltaHeadSize = 3;
inline constexpr int64_t kMaxDeltaLength = 65535;

// A byte range of the image that an insert record rewrote.
struct TByteSpan {
  int64_t Begin = 0;
  int64_t End = 0;  // one past the last byte
};

// Applies a script in place: copy records cost nothing, insert records
// overwrite their bytes; bytes the script does not reach keep their value.
// When changed is given it receives the rewritten ranges, in order, with
// touching ranges merged.
void ApplyLineDeltaInPlace(uint8_t* image, int64_t imageSize, const uint8_t* script, int64_t scriptSize,
                           std::vector<TByteSpan>* changed = nullptr);

// What is wrong with a script that the rules above pass over silently (they
// stop at it, keeping the rest of the previous image): an insert claiming
// more bytes than the script holds, a script ending inside a head, an
// operation other than copy or insert, a length reaching past the image's
// imageSize bytes. Empty when the script is well formed.
std::string DeltaScriptProblem(const uint8_t* script, int64_t scriptSize, int64_t imageSize);

}  // namespace tvr
