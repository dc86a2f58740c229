#include "textstore/SlipForm.h"

#include <cstdint>

namespace tvr::text {
namespace {

// The code point of the UTF-8 sequence at at (a form is valid UTF-8, made
// by SearchForm); 0 past either end.
uint32_t CodePointAt(const std::string& s, size_t at) {
  if (at >= s.size()) return 0;
  const auto b = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) & 0x3Fu : 0u; };
  const auto lead = static_cast<unsigned char>(s[at]);
  if (lead < 0x80) return lead;
  if (lead >= 0xF0) return (lead & 0x07u) << 18 | b(at + 1) << 12 | b(at + 2) << 6 | b(at + 3);
  if (lead >= 0xE0) return (lead & 0x0Fu) << 12 | b(at + 1) << 6 | b(at + 2);
  return (lead & 0x1Fu) << 6 | b(at + 1);
}

// Where the sequence before at begins.
size_t Previous(const std::string& s, size_t at) {
  do --at;
  while (at > 0 && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80);
  return at;
}

bool IsHangul(uint32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

// The one glyph each of OCR's look-alikes stands for. Case is folded
// already: I and l are read as i, l, 1 and | alike.
char Fold(char c) {
  switch (c) {
    case '1':
    case 'i':
    case '|':
      return 'l';
    case '0':
      return 'o';
    case '5':
      return 's';
    case '8':
    case '6':
      return 'b';
    case '9':
      return 'g';
    case '2':
      return 'z';
    default:
      return c;
  }
}

}  // namespace

std::string SlipForm(const std::string& form) {
  // The look-alikes are all ASCII, which never stands inside another
  // character's UTF-8 bytes: the form is folded a byte at a time.
  std::string out;
  out.reserve(form.size());
  for (size_t i = 0; i < form.size(); ++i) {
    const char c = form[i];
    // A space between Hangul syllables: the engine reads gaps inside words
    // of a wide font, and Korean spacing varies anyway.
    if (c == ' ' && i > 0 && IsHangul(CodePointAt(form, Previous(form, i))) && IsHangul(CodePointAt(form, i + 1)))
      continue;
    if (c == 'r' && i + 1 < form.size() && form[i + 1] == 'n') {
      out += 'm';
      ++i;
      continue;
    }
    out += Fold(c);
  }
  return out;
}

}  // namespace tvr::text
