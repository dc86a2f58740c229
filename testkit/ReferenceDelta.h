#pragma once
// Delta scripts applied the obvious way, a record at a time from stream to
// stream, kept apart from the library's in-place decoder so that the tests,
// the fuzz targets and the benchmarks measure that decoder against something
// that shares none of its code.
//
// The rules: a run of 3-byte heads (Op, Length little-endian 16-bit); copy
// (0) keeps Length bytes of the previous image, insert (1) is followed by
// Length literal bytes that replace them; any other Op, a head cut short, an
// insert past the script's end or a Length past the image's end ends it.

#include "core/MemoryStream.h"

namespace tvr {

// Builds the new image in Output from Previous and Script. Output has
// Previous's size; bytes the script does not reach keep Previous's value.
// Output's position is 0 afterwards.
void ApplyLineDelta(TMemoryStream& Previous, TMemoryStream& Script, TMemoryStream& Output);

}  // namespace tvr
