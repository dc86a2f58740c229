#pragma once
// The form text is found in despite OCR's slips: on top of SearchForm, the
// glyphs the engine takes for one another are made one (1 l i |, 0 o,
// 5 s, 8 b 6, 9 g, 2 z, "rn" m) and the spaces it reads inside Korean
// phrases are dropped. Index and query both take it, so "fi1e 2O25" finds
// "file 2025"; hits whose search form holds the pattern as typed are ranked
// first.

#include <string>

namespace tvr::text {

// form: a SearchForm.
std::string SlipForm(const std::string& form);

}  // namespace tvr::text
