/*
 * Checks the text form of times in both directions. One table of strings goes through
 * ParseTimeText, which must give milliseconds or nothing; a second table goes through
 * FormatTimeText and back again.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/TimeText.h"

using namespace tvr;

namespace {

struct TParseCase {
  const char* Text;
  // nullopt marks text that must be refused, which keeps it apart from a valid 0.
  std::optional<int64_t> Ms;
};

const TParseCase kParse[] = {
    {"0", 0},
    {"12", 12000},
    {"12.5", 12500},
    {"12.345", 12345},
    {"12.3456", 12346},  // rounds to the millisecond
    {"0.0004", 0},
    {"3725", 3725000},  // seconds may run past a minute
    {"01:02", 62000},
    {"1:02.250", 62250},
    {"90:00", 5400000},  // so may minutes, when they lead
    {"1:02:03", 3723000},
    {"01:02:03.5", 3723500},
    {"", std::nullopt},
    {"-1", std::nullopt},
    {"+1", std::nullopt},
    {" 1", std::nullopt},
    {"1.", std::nullopt},
    {".5", std::nullopt},
    {"1:2", std::nullopt},  // seconds after a colon take two digits
    {"1:60", std::nullopt},
    {"1:60:00", std::nullopt},
    {"1:02:03:04", std::nullopt},
    {"1::02", std::nullopt},
    {"12s", std::nullopt},
    {"1.2.3", std::nullopt},
    {"1e3", std::nullopt},
};

TEST(TimeText, ParsesSecondsAndClockTime) {
  for (const TParseCase& c : kParse) {
    EXPECT_EQ(ParseTimeText(c.Text), c.Ms) << '"' << c.Text << '"';
  }
}

TEST(TimeText, FormatsWhatItParses) {
  // Hours appear from 3600000 ms on and take no leading zero; 3599999 still prints as 59:59.999.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "00:00.000"},         {12500, "00:12.500"},     {62250, "01:02.250"}, {3599999, "59:59.999"},
      {3600000, "1:00:00.000"}, {3723500, "1:02:03.500"}, {-5, "00:00.000"},
  };
  for (const auto& [ms, text] : cases) {
    EXPECT_EQ(FormatTimeText(ms), text);
    // Negative times print as zero, so -5 would come back as 0.
    if (ms >= 0) EXPECT_EQ(ParseTimeText(FormatTimeText(ms)), ms);
  }
}

}  // namespace
