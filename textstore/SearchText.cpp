#include "textstore/SearchText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <stdexcept>
#include <vector>

namespace tvr::text {
namespace {

// Compatibility forms unified (NFKC), as ICU's common library has them:
// the store links no Qt, and a test holds this form to the one Qt's
// QString gives, which the indexes made before were made in.
icu::UnicodeString Normalized(const std::string& utf8) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("Unicode normalisation: ") + u_errorName(status));
  // Bytes that are not UTF-8 become U+FFFD each, as QString::fromUtf8 makes them.
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
  icu::UnicodeString out = nfkc->normalize(text, status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("Unicode normalisation: ") + u_errorName(status));
  return out;
}

// QChar::isSpace: the separators, and the controls from tab to carriage
// return and NEL.
bool IsSpace(UChar32 c) {
  if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
  const int8_t type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

void Append(std::string& out, UChar32 c) {
  char bytes[U8_MAX_LENGTH];
  int32_t length = 0;
  UBool error = false;
  U8_APPEND(bytes, length, U8_MAX_LENGTH, c, error);
  if (error) {
    out += "\xEF\xBF\xBD";
    return;
  }
  out.append(bytes, static_cast<size_t>(length));
}

}  // namespace

std::string SearchForm(const std::string& utf8) {
  const icu::UnicodeString normalized = Normalized(utf8);
  // Words, and whether each is set off from the one before by a single
  // space (a gap OCR may have read between letters) or by more. A word's
  // length is counted in UTF-16 units, as the form was first made.
  struct TWord {
    std::string Text;
    int Units = 0;
    bool SingleGap = false;
  };
  std::vector<TWord> words;
  int gap = 0;
  for (int32_t i = 0; i < normalized.length();) {
    // Simple case folding, a character at a time (ß stays ß).
    const UChar32 c = u_foldCase(normalized.char32At(i), U_FOLD_CASE_DEFAULT);
    i = normalized.moveIndex32(i, 1);
    // The engine reads an underscore as a space as often as not.
    if (IsSpace(c) || c == u'_') {
      ++gap;
      continue;
    }
    if (words.empty() || gap > 0) words.push_back({std::string(), 0, gap == 1});
    Append(words.back().Text, c);
    words.back().Units += U16_LENGTH(c);
    gap = 0;
  }
  // A letter standing alone is joined to its neighbours across a single
  // space: "q u i c k" and "바 다 거 북 이" are read from wide fonts.
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    const bool joined = i > 0 && words[i].SingleGap && (words[i].Units == 1 || words[i - 1].Units == 1);
    if (i > 0 && !joined) out += ' ';
    out += words[i].Text;
  }
  return out;
}

size_t CodePoints(const std::string& utf8) {
  size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

std::string LiteralFtsQuery(const std::string& form) {
  std::string query = "\"";
  for (const char c : form) {
    if (c == '"') query += '"';
    query += c;
  }
  return query + "\"";
}

}  // namespace tvr::text
