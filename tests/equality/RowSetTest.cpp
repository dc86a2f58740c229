// The row bookkeeping of the picture update: which rows lag behind.

#include <gtest/gtest.h>

#include "core/RowSet.h"

using namespace tvr;

namespace {

// Lists the ranges as pairs for comparing. Last is the row after the range: 5, 6 is one row and 7,
// 7 is none.
std::vector<std::pair<int, int>> Of(const TRowSet& set) {
  std::vector<std::pair<int, int>> out;
  for (const TRowRange& r : set.Ranges()) out.emplace_back(r.First, r.Last);
  return out;
}

TEST(RowSet, MergesRangesThatOverlapOrTouch) {
  TRowSet s;
  s.Add(10, 20);
  s.Add(30, 40);
  s.Add(20, 25);  // touches the first
  s.Add(5, 6);
  s.Add(35, 50);  // overlaps the second
  s.Add(7, 7);    // empty
  EXPECT_EQ(Of(s), (std::vector<std::pair<int, int>>{{5, 6}, {10, 25}, {30, 50}}));
  s.Add(0, 100);
  EXPECT_EQ(Of(s), (std::vector<std::pair<int, int>>{{0, 100}}));
}

// Adds 65 single rows with gaps between them, from 0 to 640. They fold into one range, so a set
// may hold rows that were never added.
TEST(RowSet, FoldsARaggedSetIntoItsBounds) {
  TRowSet s;
  for (int i = 0; i < 65; ++i) s.Add(i * 10, i * 10 + 1);
  EXPECT_EQ(Of(s), (std::vector<std::pair<int, int>>{{0, 641}}));
}

TEST(RowSet, WithoutLeavesTheRowsTheOtherSetDoesNotHold) {
  TRowSet a, b;
  a.Add(0, 10);
  a.Add(20, 30);
  a.Add(40, 50);
  b.Add(5, 22);
  b.Add(25, 26);
  b.Add(45, 60);
  // The range 20 to 30 loses its start to 5..22 and its row 25 to 25..26, which leaves 22..25 and
  // 26..30.
  EXPECT_EQ(Of(a.Without(b)), (std::vector<std::pair<int, int>>{{0, 5}, {22, 25}, {26, 30}, {40, 45}}));
  EXPECT_EQ(Of(a.Without(TRowSet())), Of(a));
  EXPECT_TRUE(b.Without(b).Empty());
  TRowSet all;
  all.Add(0, 100);
  EXPECT_TRUE(a.Without(all).Empty());
  EXPECT_EQ(Of(all.Without(a)), (std::vector<std::pair<int, int>>{{10, 20}, {30, 40}, {50, 100}}));
}

}  // namespace
