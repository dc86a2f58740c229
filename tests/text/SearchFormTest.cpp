// The forms text is matched in, made without Qt (textstore/): held to the
// forms Qt's QString gives, which every index on disk was made in, so an
// index made before still finds what it found.

#include <gtest/gtest.h>

#include <QChar>
#include <algorithm>
#include <QString>

#include "textstore/SearchText.h"
#include "textstore/SlipForm.h"

namespace tvr::text {
namespace {

TEST(SearchForm, EveryCharacterFoldsAsQtFoldsIt) {
  int compared = 0;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    // Characters Qt's tables do not know yet (newer Unicode than Qt's) may
    // differ; nothing on a screen read by the OCR engine is among them.
    if (QChar::category(c) == QChar::Other_NotAssigned) continue;
    const QString one = QString::fromUcs4(&c, 1);
    const QString qt = one.normalized(QString::NormalizationForm_KC).toCaseFolded();
    // Spaces and underscores are the spacing rule's, tested below.
    if (std::any_of(qt.begin(), qt.end(), [](QChar q) { return q.isSpace() || q == u'_'; })) continue;
    ASSERT_EQ(SearchForm(one.toStdString()), qt.toStdString()) << "U+" << std::hex << uint32_t(c);
    ++compared;
  }
  EXPECT_GT(compared, 250000);
}

TEST(SearchForm, SpacingAndComposition) {
  const struct {
    const char* In;
    const char* Form;
  } cases[] = {
      {"  Quick   BROWN_fox ", "quick brown fox"},
      {"q u i c k  f o x", "quick fox"},  // letters read apart, words two spaces apart
      {"바 다 거 북 이", "바다거북이"},
      {"e\xcc\x81t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},                   // composed
      {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab", "\xed\x95\x9c"},      // jamo to a syllable
      {"\xef\xbc\xa6\xef\xbd\x89\xef\xbd\x8c\xef\xbd\x85", "file"},  // full width
      {"Stra\xc3\x9f"
       "e",
       "stra\xc3\x9f"
       "e"},                                                 // simple folding: ß stays
      {"ab \xf0\x9f\x98\x80 cd", "ab \xf0\x9f\x98\x80 cd"},  // a character outside the BMP is two units, no letter
      {"\xff\xfe ok", "\xef\xbf\xbd\xef\xbf\xbd ok"},        // bytes that are not UTF-8
      {"\t\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SearchForm(c.In), c.Form) << c.In;
  }
}

TEST(SlipForm, HangulSpacingAmongOtherCharacters) {
  const struct {
    const char* In;
    const char* Slip;
  } cases[] = {
      {"회의 자료", "회의자료"},
      {"é 자료", "é 자료"},
      {"회의 é", "회의 é"},
      {"a 바", "a 바"},
      {"rn 1 0 5 8 6 9 2 |", "m l o s b b g z l"},
      {"바다 ", "바다 "},
  };
  for (const auto& c : cases) EXPECT_EQ(SlipForm(c.In), c.Slip) << c.In;
}

}  // namespace
}  // namespace tvr::text
