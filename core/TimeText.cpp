/*
 * Converts between time text and milliseconds in integer arithmetic, so no floating-point error
 * enters. Parsing cuts the fraction off at the first dot, then folds the colon-separated fields in
 * base 60; a refusal from either digit helper refuses the whole text. Formatting splits the count
 * again by division and remainder.
 */
#include "core/TimeText.h"

#include <cstdio>
#include <vector>

namespace tvr {
namespace {

// Whole digits; nullopt when empty, not all digits, or too long to be a time.
std::optional<int64_t> Digits(std::string_view text) {
  // Twelve digits at most keep the later factors of 3600 and 1000 within int64_t.
  if (text.empty() || text.size() > 12) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// ".5" is 500 ms; digits past the third round.
std::optional<int64_t> FractionMs(std::string_view digits) {
  if (digits.empty() || digits.size() > 9) return std::nullopt;
  const std::optional<int64_t> value = Digits(digits);
  if (!value) return std::nullopt;
  int64_t scale = 1;
  for (size_t i = 0; i < digits.size(); ++i) scale *= 10;
  // Half rounds up: "0625" gives (625 * 2000 + 10000) / 20000 = 63. "9996" gives 1000, which
  // carries into the seconds.
  return (*value * 1000 * 2 + scale) / (scale * 2);
}

}  // namespace

std::optional<int64_t> ParseTimeText(std::string_view text) {
  std::string_view whole = text;
  int64_t fraction = 0;
  if (const size_t dot = text.find('.'); dot != std::string_view::npos) {
    const std::optional<int64_t> ms = FractionMs(text.substr(dot + 1));
    if (!ms) return std::nullopt;
    fraction = *ms;
    whole = text.substr(0, dot);
  }
  // The first field may be any size; those after it are two digits within 60.
  std::vector<int64_t> fields;
  while (true) {
    const size_t colon = whole.find(':');
    const std::string_view digits = whole.substr(0, colon);
    const std::optional<int64_t> field = Digits(digits);
    // An empty field, as in ".5", "5:" or "1::02", is refused by Digits.
    if (!field || (!fields.empty() && (digits.size() != 2 || *field > 59))) return std::nullopt;
    fields.push_back(*field);
    if (colon == std::string_view::npos) break;
    whole = whole.substr(colon + 1);
  }
  if (fields.size() > 3) return std::nullopt;
  int64_t seconds = 0;
  // "1:02:03" runs 1, 62, 3723 seconds.
  for (const int64_t field : fields) seconds = seconds * 60 + field;
  return seconds * 1000 + fraction;
}

std::string FormatTimeText(int64_t ms) {
  // Clamped because ParseTimeText takes no sign.
  if (ms < 0) ms = 0;
  const int64_t hours = ms / 3600000, minutes = ms / 60000 % 60, seconds = ms / 1000 % 60, millis = ms % 1000;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(seconds), static_cast<long long>(millis));
  } else {
    std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", static_cast<long long>(minutes),
                  static_cast<long long>(seconds), static_cast<long long>(millis));
  }
  return text;
}

}  // namespace tvr
