#include "text/SlipForm.h"

#include <QString>
#include <algorithm>

#include "text/SearchText.h"

namespace tvr::text {
namespace {

bool IsHangul(QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; }

// The one glyph each of OCR's look-alikes stands for. Case is folded
// already: I and l are read as i, l, 1 and | alike.
QChar Fold(QChar c) {
  switch (c.unicode()) {
    case u'1':
    case u'i':
    case u'|':
      return u'l';
    case u'0':
      return u'o';
    case u'5':
      return u's';
    case u'8':
    case u'6':
      return u'b';
    case u'9':
      return u'g';
    case u'2':
      return u'z';
    default:
      return c;
  }
}

}  // namespace

std::string SlipForm(const std::string& form) {
  const QString in = QString::fromUtf8(form);
  QString out;
  out.reserve(in.size());
  for (qsizetype i = 0; i < in.size(); ++i) {
    const QChar c = in[i];
    // A space between Hangul syllables: the engine reads gaps inside words
    // of a wide font, and Korean spacing varies anyway.
    if (c == u' ' && i > 0 && i + 1 < in.size() && IsHangul(in[i - 1]) && IsHangul(in[i + 1])) continue;
    if (c == u'r' && i + 1 < in.size() && in[i + 1] == u'n') {
      out.append(u'm');
      ++i;
      continue;
    }
    out.append(Fold(c));
  }
  return out.toStdString();
}

}  // namespace tvr::text
