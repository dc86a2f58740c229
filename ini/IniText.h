#pragma once
// The text side of settings files: finding and replacing one key's value in
// INI text ("[Section]" lines, then "Key=Value" lines). No file access and no
// Qt, so it can be driven directly by tests and fuzzers.
//
// Rules, in the manner of the classic profile functions:
// - lines end with "\n" or "\r\n"; blanks around names and values are ignored;
// - section and key names match without regard to ASCII case, and keys may
//   contain spaces ("Show ToolBar");
// - lines before the first section header belong to no section, lines that
//   start with ';' are comments, lines without '=' are ignored;
// - when a key appears more than once (also across repeated sections of the
//   same name), the first one counts, for reading and for writing alike.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvr {

// Settings files larger than this are treated as unreadable: far beyond any
// real settings file, yet still read and edited in linear time.
inline constexpr std::size_t kMaxIniFileSize = 16u * 1024u * 1024u;

// The value text of the first matching key, blanks trimmed; nullopt when the
// key is absent.
std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section, std::string_view key);

// A decimal integer with an optional sign, surrounded by optional blanks, that
// fits in 32 bits; anything else is nullopt.
std::optional<int32_t> ParseIniIntegerText(std::string_view value);

// The key's value as an integer, or def when it is absent or not a number.
int32_t ParseIniInteger(std::string_view text, std::string_view section, std::string_view key, int32_t def);

// text with the key set to value: the first matching key line is rewritten in
// place; otherwise the key is added after the last entry of the first
// matching section; otherwise the section is added at the end. Every other
// line is kept byte for byte. Throws std::invalid_argument for names or values
// that cannot be written as one line (line breaks, '=' in the key, ']' in the
// section, an empty key).
std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value);

// text without the key: every line of it in every section of that name goes
// (a later one would count once the first is gone); the section's header and
// every other line are kept byte for byte.
std::string RemoveIniKey(std::string_view text, std::string_view section, std::string_view key);

}  // namespace tvr
