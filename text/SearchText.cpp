#include "text/SearchText.h"

#include <QString>
#include <vector>

namespace tvr::text {

std::string SearchForm(const std::string& utf8) {
  const QString folded = QString::fromUtf8(utf8).normalized(QString::NormalizationForm_KC).toCaseFolded();
  // Words, and whether each is set off from the one before by a single
  // space (a gap OCR may have read between letters) or by more.
  struct TWord {
    QString Text;
    bool SingleGap = false;
  };
  std::vector<TWord> words;
  int gap = 0;
  for (const QChar c : folded) {
    // The engine reads an underscore as a space as often as not.
    if (c.isSpace() || c == u'_') {
      ++gap;
      continue;
    }
    if (words.empty() || gap > 0) words.push_back({QString(), gap == 1});
    words.back().Text.append(c);
    gap = 0;
  }
  // A letter standing alone is joined to its neighbours across a single
  // space: "q u i c k" and "바 다 거 북 이" are read from wide fonts.
  QString out;
  for (size_t i = 0; i < words.size(); ++i) {
    const bool joined = i > 0 && words[i].SingleGap && (words[i].Text.size() == 1 || words[i - 1].Text.size() == 1);
    if (i > 0 && !joined) out.append(u' ');
    out.append(words[i].Text);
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

}  // namespace tvr::text
