#pragma once
// Moments on a recording's timeline as people write them: seconds ("12.5")
// or clock time ("[hh:]mm:ss[.mmm]"), and back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvr {

// Milliseconds, rounded to the nearest; nullopt for anything else than the
// two forms (signs, spaces, minutes or seconds past 59 after a larger field).
std::optional<int64_t> ParseTimeText(std::string_view text);

// "mm:ss.mmm", or "h:mm:ss.mmm" from an hour on; ParseTimeText reads it back.
std::string FormatTimeText(int64_t ms);

}  // namespace tvr
