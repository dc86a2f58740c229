#pragma once
// A set of picture rows as sorted, disjoint half-open ranges. It records which
// rows of a kept picture lag behind the decoder's image, so that bringing the
// picture up to date converts those rows and no others.

#include <algorithm>
#include <vector>

namespace tvr {

struct TRowRange {
  int First = 0;
  int Last = 0;  // one past the last row
};

class TRowSet {
 public:
  bool Empty() const { return FRanges.empty(); }
  const std::vector<TRowRange>& Ranges() const { return FRanges; }
  void Clear() { FRanges.clear(); }

  void Add(int first, int last) {
    if (first >= last) return;
    // Ranges that overlap or touch the new one are swallowed by it.
    auto from = std::lower_bound(FRanges.begin(), FRanges.end(), first,
                                 [](const TRowRange& r, int row) { return r.Last < row; });
    auto to = from;
    while (to != FRanges.end() && to->First <= last) {
      first = std::min(first, to->First);
      last = std::max(last, to->Last);
      ++to;
    }
    from = FRanges.erase(from, to);
    FRanges.insert(from, TRowRange{first, last});
    // Converting a few rows too many is always right, so a set that grows
    // ragged (a scrolling terminal) is folded into its bounds to keep each
    // Add cheap.
    if (FRanges.size() > kMaxRanges) {
      const TRowRange bounds{FRanges.front().First, FRanges.back().Last};
      FRanges.assign(1, bounds);
    }
  }
  void Add(const TRowSet& other) {
    for (const TRowRange& r : other.FRanges) Add(r.First, r.Last);
  }
  // The rows of this set that other does not hold.
  TRowSet Without(const TRowSet& other) const {
    TRowSet rest;
    auto cut = other.FRanges.begin();
    for (TRowRange r : FRanges) {
      while (cut != other.FRanges.end() && cut->Last <= r.First) ++cut;
      for (auto c = cut; c != other.FRanges.end() && c->First < r.Last; ++c) {
        if (c->First > r.First) rest.FRanges.push_back({r.First, c->First});
        r.First = std::max(r.First, c->Last);
      }
      if (r.First < r.Last) rest.FRanges.push_back(r);
    }
    return rest;
  }

 private:
  static constexpr size_t kMaxRanges = 64;
  std::vector<TRowRange> FRanges;
};

}  // namespace tvr
