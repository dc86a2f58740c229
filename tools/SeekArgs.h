#pragma once
// Command-line pieces of the commands that look at moments (still, sheet):
// options that take a value, and the moment itself.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "core/TimeText.h"
#include "tools/Commands.h"

namespace tvr::tool {

// Takes "name VALUE" out of args; nullopt when name is not there. A name
// without a value, or given twice, throws EUsageError.
inline std::optional<std::string> TakeOption(TArgs& args, const std::string& name) {
  const auto at = std::find(args.begin(), args.end(), name);
  if (at == args.end()) return std::nullopt;
  if (at + 1 == args.end()) throw EUsageError{};
  std::string value = *(at + 1);
  args.erase(at, at + 2);
  if (std::find(args.begin(), args.end(), name) != args.end()) throw EUsageError{};
  return value;
}

// A moment as seconds ("12.5") or "[hh:]mm:ss[.mmm]"; throws EToolError
// naming the text otherwise.
inline int64_t ParseMoment(const std::string& text) {
  const std::optional<int64_t> ms = ParseTimeText(text);
  if (!ms) throw EToolError("\"" + text + "\" is not a time (seconds such as 12.5, or [hh:]mm:ss[.mmm])");
  return *ms;
}

// A whole number from min to max; throws EToolError naming the option.
inline int ParseCount(const std::string& name, const std::string& text, int min, int max) {
  int value = 0;
  bool ok = !text.empty() && text.size() <= 9;
  for (const char c : text) ok = ok && c >= '0' && c <= '9';
  if (ok) value = std::stoi(text);
  if (!ok || value < min || value > max) {
    throw EToolError(name + " takes a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
                     ", not \"" + text + "\"");
  }
  return value;
}

}  // namespace tvr::tool
