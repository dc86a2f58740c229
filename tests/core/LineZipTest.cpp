/*
 * Runs each delta script through two appliers, one writing a separate output and one overwriting
 * the image in its own buffer, and holds both to the same expected text. A script is a run of
 * commands: an op byte, a two-byte little-endian length and, for an insert, that many bytes.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/LineZip.h"
#include "testkit/ReferenceDelta.h"

using namespace tvr;

namespace {
TMemoryStream StreamOf(const std::string& bytes) {
  TMemoryStream s;
  s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return s;
}
std::string TextOf(const TMemoryStream& s) { return std::string(s.Bytes().begin(), s.Bytes().end()); }
}  // namespace

struct DeltaCase {
  const char* name;
  std::string previous;
  std::string script;
  std::string expected;
};

class LineDelta : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(LineDelta, BothPathsGiveTheSameImage) {
  const DeltaCase& c = GetParam();
  TMemoryStream previous = StreamOf(c.previous), script = StreamOf(c.script), output;
  ApplyLineDelta(previous, script, output);
  EXPECT_EQ(TextOf(output), c.expected);
  EXPECT_EQ(output.Position(), 0);

  // This path has no way to change the length, so bytes that no command reaches must simply stay
  // as they were.
  std::string inPlace = c.previous;
  ApplyLineDeltaInPlace(reinterpret_cast<uint8_t*>(inPlace.data()), static_cast<int64_t>(inPlace.size()),
                        reinterpret_cast<const uint8_t*>(c.script.data()), static_cast<int64_t>(c.script.size()));
  EXPECT_EQ(inPlace, c.expected);
}

using namespace std::string_literals;
// Both ops advance through the previous image, so an insert replaces bytes instead of shifting
// them: in CopyInsertCopy, copy 3 gives ABC, insert 2 puts xy over DE, and copy 3 resumes at F.
// The s suffix keeps the zero bytes, which would otherwise end the string.
INSTANTIATE_TEST_SUITE_P(
    Scripts, LineDelta,
    ::testing::Values(DeltaCase{"CopyInsertCopy", "ABCDEFGH", "\x00\x03\x00\x01\x02\x00xy\x00\x03\x00"s, "ABCxyFGH"},
                      DeltaCase{"WholeCopy", "ABCDEFGH", "\x00\x08\x00"s, "ABCDEFGH"},
                      DeltaCase{"WholeInsert", "ABCDEFGH", "\x01\x08\x00qrstuvwx"s, "qrstuvwx"},
                      DeltaCase{"HalfCoveredKeepsTail", "ABCDEFGH", "\x01\x04\x00wxyz"s, "wxyzEFGH"},
                      DeltaCase{"OpTwoEndsScript", "ABCDEFGH", "\x01\x01\x00z\x02\x01\x00\x01\x01\x00q"s, "zBCDEFGH"},
                      DeltaCase{"InsertPastScriptEndCopiesNothing", "ABCDEFGH", "\x01\x05\x00xy"s, "ABCDEFGH"},
                      DeltaCase{"CopyPastImageEndEnds", "ABCDEFGH", "\x00\x09\x00"s, "ABCDEFGH"},
                      DeltaCase{"PartialHeadIgnored", "ABCDEFGH", "\x01\x01\x00z\x01\x01"s, "zBCDEFGH"},
                      DeltaCase{"EmptyPreviousGivesEmpty", "", "\x01\x02\x00xy"s, ""}),
    [](const auto& info) { return std::string(info.param.name); });
