/*
 * Runs the INI text functions over strings in memory. Tables of cases drive the reading and the
 * writing half, and two plain tests cover removal and refused names. Edited texts are read back
 * with FindIniValue, which ties the editing functions to the reader's rule that the first matching
 * key counts.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "ini/IniText.h"

using namespace tvr;

namespace {

// The name becomes the last part of the test's name, so it must be unique within the table and
// hold only letters, digits or underscores.
struct ReadCase {
  const char* name;
  std::string text;
  const char* section;
  const char* key;
  int32_t expected;  // read with default 77
};

class IniRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(IniRead, FindsTheFirstMatchingKeyOrGivesTheDefault) {
  const ReadCase& c = GetParam();
  // No text in the table holds the number 77, so a result of 77 can only mean that the key was not
  // found or its value was refused.
  EXPECT_EQ(ParseIniInteger(c.text, c.section, c.key, 77), c.expected);
}

const char* kWin = "Window";
const char* kState = "WindowState";
// The blank inside this key belongs to the name. Blanks around a key are ignored, but the same
// words with two blanks between them are a different key.
const char* kBar = "Show ToolBar";

// The search goes on past the first matching section: in RepeatedSection the first [Window] lacks
// the key, the 5 under [Other] is skipped and the 2 under [WINDOW] is found. A value counts only
// if all of it is a decimal number that fits int32_t, so 2147483647 is read but 2147483648 gives
// 77. ManyDigits shows that the range is judged by value, not by length. ValueWithEquals splits at
// the first equals sign, which leaves "=2", not a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniRead,
    ::testing::Values(ReadCase{"EmptyText", "", kWin, kState, 77},
                      ReadCase{"Plain", "[Window]\nWindowState=2\n", kWin, kState, 2},
                      ReadCase{"KeyWithSpace", "[Window]\nWindowState=2\nShow ToolBar=0\n", kWin, kBar, 0},
                      ReadCase{"CaseInsensitive", "[wINDOW]\nshow toolbar=0", kWin, kBar, 0},
                      ReadCase{"CrLf", "[Window]\r\nWindowState=1\r\n", kWin, kState, 1},
                      ReadCase{"StrayCr", "[Window]\r\nWindowState=1\r\r\n", kWin, kState, 1},
                      ReadCase{"Blanks", "  [ Window ]\t\n\t WindowState  =  2  \n", kWin, kState, 2},
                      ReadCase{"InnerSpacesOfKeyMatter", "[Window]\nShow  ToolBar=0\n", kWin, kBar, 77},
                      ReadCase{"OtherSection", "[Other]\nWindowState=2\n[Window]\nX=1\n", kWin, kState, 77},
                      ReadCase{"BeforeAnySection", "WindowState=2\n[Window]\n", kWin, kState, 77},
                      ReadCase{"Comment", "[Window]\n;WindowState=2\n", kWin, kState, 77},
                      ReadCase{"FirstKeyWins", "[Window]\nWindowState=1\nWindowState=2\n", kWin, kState, 1},
                      ReadCase{"RepeatedSection", "[Window]\nA=1\n[Other]\nWindowState=5\n[WINDOW]\nWindowState=2\n",
                               kWin, kState, 2},
                      ReadCase{"Word", "[Window]\nWindowState=max\n", kWin, kState, 77},
                      ReadCase{"TrailingJunk", "[Window]\nWindowState=2x\n", kWin, kState, 77},
                      ReadCase{"InnerBlank", "[Window]\nWindowState=1 2\n", kWin, kState, 77},
                      ReadCase{"Hex", "[Window]\nWindowState=0x10\n", kWin, kState, 77},
                      ReadCase{"EmptyValue", "[Window]\nWindowState=\n", kWin, kState, 77},
                      ReadCase{"SignOnly", "[Window]\nWindowState=-\n", kWin, kState, 77},
                      ReadCase{"Plus", "[Window]\nWindowState=+3\n", kWin, kState, 3},
                      ReadCase{"Negative", "[Window]\nWindowState=-1\n", kWin, kState, -1},
                      ReadCase{"Largest", "[Window]\nWindowState=2147483647\n", kWin, kState, 2147483647},
                      ReadCase{"TooLarge", "[Window]\nWindowState=2147483648\n", kWin, kState, 77},
                      ReadCase{"Lowest", "[Window]\nWindowState=-2147483648\n", kWin, kState, INT32_MIN},
                      ReadCase{"TooLow", "[Window]\nWindowState=-2147483649\n", kWin, kState, 77},
                      ReadCase{"ManyDigits", "[Window]\nWindowState=00000000000000000000002\n", kWin, kState, 2},
                      ReadCase{"ValueWithEquals", "[Window]\nWindowState==2\n", kWin, kState, 77}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
  const char* name;
  std::string text;
  const char* key;
  const char* value;
  std::string expected;  // section "Window"
};

// The table cases run under the suite name Cases/IniWrite and the plain tests below under
// IniWrite, so a test filter has to cover both.
class IniWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(IniWrite, ChangesOneLineAndKeepsTheRest) {
  const WriteCase& c = GetParam();
  const std::string written = SetIniValue(c.text, "Window", c.key, c.value);
  EXPECT_EQ(written, c.expected);
  // If the write in FirstOfDuplicates went to the second line, the reader would still find the old
  // 1 here.
  EXPECT_EQ(FindIniValue(written, "Window", c.key), c.value);
}

// A replaced line is written anew, so "  windowstate = 0 " becomes "WindowState=2" while the
// header [window] stays as it was. A new key goes after the section's last line that is not blank,
// and added lines end in CRLF where the text does. In AfterLineEndingInCr the final CR has no LF,
// so it counts as part of the line and a full CRLF follows it; StrayCr above shows that such a
// line still reads as 1. The junk text is joined from pieces because a string built from a literal
// ends at its first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWrite,
    ::testing::Values(
        WriteCase{"NewFile", "", kState, "2", "[Window]\nWindowState=2\n"},
        WriteCase{"SecondKey", "[Window]\nWindowState=2\n", kBar, "1", "[Window]\nWindowState=2\nShow ToolBar=1\n"},
        WriteCase{"ReplaceInPlace",
                  "; mine\n[Other]\nA=1\n[window]\n  windowstate = 0 \nShow ToolBar=1\n\n[Last]\nB=2\n", kState, "2",
                  "; mine\n[Other]\nA=1\n[window]\nWindowState=2\nShow ToolBar=1\n\n[Last]\nB=2\n"},
        WriteCase{"AppendBeforeBlankLines", "[Window]\nWindowState=2\n\n[Last]\nB=2\n", kBar, "0",
                  "[Window]\nWindowState=2\nShow ToolBar=0\n\n[Last]\nB=2\n"},
        WriteCase{"HeaderOnlyUnterminated", "[Window]", kState, "1", "[Window]\nWindowState=1\n"},
        WriteCase{"NewSectionAfterUnterminatedLine", "[Other]\nA=1", kState, "1",
                  "[Other]\nA=1\n[Window]\nWindowState=1\n"},
        WriteCase{"NewSectionCrLf", "[Other]\r\nA=1\r\n", kState, "1",
                  "[Other]\r\nA=1\r\n[Window]\r\nWindowState=1\r\n"},
        WriteCase{"ReplaceCrLf", "[Window]\r\nWindowState=0\r\nX=1\r\n", kState, "2",
                  "[Window]\r\nWindowState=2\r\nX=1\r\n"},
        WriteCase{"AfterLineEndingInCr", "[Window]\r\nWindowState=1\r", kBar, "0",
                  "[Window]\r\nWindowState=1\r\r\nShow ToolBar=0\r\n"},
        WriteCase{"FirstOfDuplicates", "[Window]\nWindowState=1\n[Window]\nWindowState=0\n", kState, "2",
                  "[Window]\nWindowState=2\n[Window]\nWindowState=0\n"},
        WriteCase{"AddsToFirstOfRepeatedSections", "[Window]\nA=1\n[Window]\nB=1\n", kState, "2",
                  "[Window]\nA=1\nWindowState=2\n[Window]\nB=1\n"},
        WriteCase{"BinaryJunkKept", std::string("\x01\xff") + '\0' + "junk\n[Window]\n", kState, "0",
                  std::string("\x01\xff") + '\0' + "junk\n[Window]\nWindowState=0\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Writing changes just the first match, but removal takes them all: the second case loses the key
// from both Window sections, whether its line ends in CRLF or in nothing, while the line under
// [Other] stays.
TEST(IniWrite, RemovesEveryLineOfAKeyInItsSectionAndKeepsTheRest) {
  const struct {
    std::string text, expected;
  } cases[] = {
      {"[Window]\nWindowState=2\nShow ToolBar=1\n", "[Window]\nShow ToolBar=1\n"},
      {"[Other]\nWindowState=1\n[window]\n windowstate = 0\r\nX=1\n[Window]\nWindowState=2",
       "[Other]\nWindowState=1\n[window]\nX=1\n[Window]\n"},
      {"[Window]\nShow ToolBar=1\n", "[Window]\nShow ToolBar=1\n"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string removed = RemoveIniKey(c.text, "Window", kState);
    EXPECT_EQ(removed, c.expected) << c.text;
    // Had only the first line been removed, a later duplicate would now be found in its place.
    EXPECT_EQ(FindIniValue(removed, "Window", kState), std::nullopt);
  }
}

// Written out, these would not read back as the same name and value: a line break splits the line,
// "K=2" is cut at its equals sign, and a key that starts with a bracket or, after blanks, a
// semicolon looks like a header or a comment.
TEST(IniWrite, RefusesNamesThatWouldBreakTheLineForm) {
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {{"Win]dow", "K", "1"}, {"Win\ndow", "K", "1"},  {"Window", "K=2", "1"}, {"Window", "", "1"},
               {"Window", " ", "1"},  {"Window", "K", "1\r2"}, {"Window", "[K", "1"},  {"Window", " ;K", "1"}};
  for (const auto& c : cases) {
    EXPECT_THROW(SetIniValue("[Window]\n", c.section, c.key, c.value), std::invalid_argument)
        << c.section << "/" << c.key << "/" << c.value;
  }
}

}  // namespace
