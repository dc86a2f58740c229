/*
 * Reads and edits INI text held in memory, one line at a time. TLineScanner cuts the text into
 * lines with byte offsets, ParseLine classifies one line's content, and LocateKey combines the two
 * to find a key or the spot where it belongs. Edits build a new string by copying the stretches of
 * input around those offsets, which is how untouched lines keep their exact bytes. Nothing is kept
 * between calls, and the views passed around point into the caller's text, which must outlive
 * them.
 */
#include "ini/IniText.h"

#include <limits>
#include <stdexcept>

namespace tvr {
namespace {

// A stray '\r' (a line end cut in half) counts as a blank too.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Offsets rather than views, so that an edit can copy what lies before and after the line. For
// "a=1\r\n" at the start of a text, Start is 0, End 3 and Next 5.
struct TLine {
  std::size_t Start = 0;  // first byte of the line
  std::size_t End = 0;    // end of its content, before "\r\n" or "\n"
  std::size_t Next = 0;   // first byte of the following line
  bool Terminated = false;
};

// Walks the lines of a text one at a time.
class TLineScanner {
 public:
  explicit TLineScanner(std::string_view text) : FText(text) {}

  bool Next(TLine& line) {
    if (FPos >= FText.size()) return false;
    line.Start = FPos;
    const std::size_t nl = FText.find('\n', FPos);
    line.Terminated = nl != std::string_view::npos;
    line.Next = line.Terminated ? nl + 1 : FText.size();
    line.End = line.Terminated ? nl : FText.size();
    // The bounds check keeps an empty first line from looking one byte before the text.
    if (line.End > line.Start && FText[line.End - 1] == '\r') --line.End;
    FPos = line.Next;
    return true;
  }

 private:
  std::string_view FText;
  std::size_t FPos = 0;
};

enum class TLineKind { Other, Section, Entry };

struct TParsedLine {
  TLineKind Kind = TLineKind::Other;
  std::string_view Name;   // section or key name
  std::string_view Value;  // entries only
};

// Name and Value are views into content. Only the first '=' splits, so "a=b=c" is key "a" with
// value "b=c", and "=5" is an entry with an empty name.
TParsedLine ParseLine(std::string_view content) {
  TParsedLine parsed;
  const std::string_view s = Trim(content);
  if (s.empty() || s.front() == ';') return parsed;
  if (s.front() == '[') {
    const std::size_t close = s.find(']');
    parsed.Kind = TLineKind::Section;
    // For "[Main]" the bracket is at 5, so 4 characters are taken. Text after ']' is ignored, and
    // a header without one takes the rest of the line as its name.
    parsed.Name = Trim(s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    return parsed;
  }
  const std::size_t eq = s.find('=');
  if (eq == std::string_view::npos) return parsed;
  parsed.Kind = TLineKind::Entry;
  parsed.Name = Trim(s.substr(0, eq));
  parsed.Value = Trim(s.substr(eq + 1));
  return parsed;
}

// Where a key is, or where it would go.
struct TKeyPlace {
  std::optional<TLine> KeyLine;      // the first matching entry
  std::optional<TLine> LastInFirst;  // header or last entry of the first matching section
};

// Stops at the first matching entry, in whichever section of that name it stands. Until then
// LastInFirst moves from the header to each entry of the first such section; blank and comment
// lines do not move it, so a new key lands before the blank lines that close a section.
TKeyPlace LocateKey(std::string_view text, std::string_view section, std::string_view key) {
  TKeyPlace place;
  TLineScanner scanner(text);
  TLine line;
  bool inSection = false;
  bool inFirstSection = false;
  while (scanner.Next(line)) {
    const TParsedLine parsed = ParseLine(text.substr(line.Start, line.End - line.Start));
    if (parsed.Kind == TLineKind::Section) {
      inSection = SameName(parsed.Name, section);
      // LastInFirst is already set when a second section of the same name starts, which keeps the
      // insertion place in the first one.
      inFirstSection = inSection && !place.LastInFirst;
      if (inFirstSection) place.LastInFirst = line;
    } else if (parsed.Kind == TLineKind::Entry && inSection) {
      if (SameName(parsed.Name, key)) {
        place.KeyLine = line;
        return place;
      }
      if (inFirstSection) place.LastInFirst = line;
    }
  }
  return place;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::optional<std::string_view> FindIniValue(std::string_view text, std::string_view section, std::string_view key) {
  const TKeyPlace place = LocateKey(text, section, key);
  if (!place.KeyLine) return std::nullopt;
  const TLine& line = *place.KeyLine;
  return ParseLine(text.substr(line.Start, line.End - line.Start)).Value;
}

std::optional<int32_t> ParseIniIntegerText(std::string_view value) {
  std::string_view s = Trim(value);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  // The limit is 2147483648 for negative numbers and one less otherwise, so "-2147483648" is
  // accepted and "2147483648" refused. Testing after each digit also keeps the 64-bit magnitude
  // from overflowing on a long run of digits.
  const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()} : std::numeric_limits<int32_t>::max();
  int64_t magnitude = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int32_t ParseIniInteger(std::string_view text, std::string_view section, std::string_view key, int32_t def) {
  const std::optional<std::string_view> value = FindIniValue(text, section, key);
  if (!value) return def;
  return ParseIniIntegerText(*value).value_or(def);
}

std::string SetIniValue(std::string_view text, std::string_view section, std::string_view key, std::string_view value) {
  if (HasLineBreak(section) || section.find(']') != std::string_view::npos) {
    throw std::invalid_argument("A settings section name cannot contain ']' or a line break");
  }
  // A key read back as a section header or a comment would be lost.
  const std::string_view trimmedKey = Trim(key);
  if (trimmedKey.empty() || trimmedKey.front() == '[' || trimmedKey.front() == ';' || HasLineBreak(key) ||
      key.find('=') != std::string_view::npos) {
    throw std::invalid_argument(
        "A settings key must be non-empty, cannot start with '[' or ';' and cannot contain '=' or a line break");
  }
  if (HasLineBreak(value)) throw std::invalid_argument("A settings value cannot contain a line break");

  // New lines follow the file's own line ends.
  const std::size_t firstBreak = text.find('\n');
  const std::string_view eol = (firstBreak != std::string_view::npos && firstBreak > 0 && text[firstBreak - 1] == '\r')
                                   ? std::string_view("\r\n")
                                   : std::string_view("\n");
  std::string entry;
  entry.append(key).append("=").append(value);

  std::string result;
  // The 8 spare bytes cover the longest addition: two brackets and three two-byte line ends.
  result.reserve(text.size() + entry.size() + section.size() + 8);
  const TKeyPlace place = LocateKey(text, section, key);
  if (place.KeyLine) {
    // Only Start to End is replaced, so the line keeps its own ending, while its indentation and
    // the old spelling of the key go.
    result.append(text.substr(0, place.KeyLine->Start)).append(entry).append(text.substr(place.KeyLine->End));
    return result;
  }
  if (place.LastInFirst) {
    const TLine& after = *place.LastInFirst;
    result.append(text.substr(0, after.Next));
    // A last line without an ending gets one first: adding y=2 to "[A]\nx=1" gives
    // "[A]\nx=1\ny=2\n".
    if (!after.Terminated) result.append(eol);
    result.append(entry).append(eol).append(text.substr(after.Next));
    return result;
  }
  result.append(text);
  if (!text.empty() && text.back() != '\n') result.append(eol);
  result.append("[").append(section).append("]").append(eol).append(entry).append(eol);
  return result;
}

std::string RemoveIniKey(std::string_view text, std::string_view section, std::string_view key) {
  std::string result;
  result.reserve(text.size());
  TLineScanner scanner(text);
  TLine line;
  bool inSection = false;
  while (scanner.Next(line)) {
    const TParsedLine parsed = ParseLine(text.substr(line.Start, line.End - line.Start));
    if (parsed.Kind == TLineKind::Section) inSection = SameName(parsed.Name, section);
    // The line's ending goes with it, so no blank line is left behind.
    if (parsed.Kind == TLineKind::Entry && inSection && SameName(parsed.Name, Trim(key))) continue;
    result.append(text.substr(line.Start, line.Next - line.Start));
  }
  return result;
}

}  // namespace tvr
