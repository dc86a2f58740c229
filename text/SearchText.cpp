#include "text/SearchText.h"

#include <QString>

namespace tvr::text {

std::string SearchForm(const std::string& utf8) {
  const QString folded = QString::fromUtf8(utf8).normalized(QString::NormalizationForm_KC).toCaseFolded();
  QString out;
  out.reserve(folded.size());
  for (const QChar c : folded) {
    // The engine reads an underscore as a space as often as not.
    if (!c.isSpace() && c != u'_') out.append(c);
  }
  return out.toStdString();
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

std::string LiteralLikePattern(const std::string& form) {
  std::string pattern = "%";
  for (const char c : form) {
    if (c == '%' || c == '_' || c == '\\') pattern += '\\';
    pattern += c;
  }
  return pattern + "%";
}

}  // namespace tvr::text
