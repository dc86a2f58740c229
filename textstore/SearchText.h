#pragma once
// The form text is matched in: case folded, compatibility forms unified
// (full-width letters, composed Hangul), a run of spaces made one, and a
// letter standing alone joined to its neighbours across a single space, so
// the gaps OCR reads between the letters of a wide font ("q u i c k",
// "바 다 거 북 이") do not matter, while words stay apart. Underscores count
// as spaces: the engine reads them as spaces as often as not.

#include <string>

namespace tvr::text {

std::string SearchForm(const std::string& utf8);

// Characters (code points) of a UTF-8 string.
size_t CodePoints(const std::string& utf8);

// An FTS5 query that matches form literally: one quoted phrase, its quotes
// doubled, so no character of it is query syntax.
std::string LiteralFtsQuery(const std::string& form);

}  // namespace tvr::text
