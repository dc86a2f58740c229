#include "text/BandTracker.h"

#include <algorithm>

#include "text/CropPrep.h"

namespace tvr::text {
namespace {

bool Overlap(int a0, int a1, int b0, int b1) { return a0 < b1 && b0 < a1; }

constexpr int kMarkGap = 2;   // blank rows between a line and its marks
constexpr int kMarkRows = 3;  // the tallest mark

// From row y going by step (+1 down, -1 up): the rows of a gap of at most
// kMarkGap blank rows and a run of at most kMarkRows ink rows that ends in
// a blank row or the picture's edge; 0 when there is no such mark.
int ThinRunAt(const QImage& grey, int y, int step) {
  const int height = grey.height(), width = grey.width();
  auto inside = [&](int row) { return row >= 0 && row < height; };
  auto blank = [&](int row) { return IsBlankRow(grey.constScanLine(row), width); };
  int gap = 0;
  while (inside(y) && blank(y) && gap <= kMarkGap) {
    y += step;
    ++gap;
  }
  if (gap == 0 || gap > kMarkGap || !inside(y)) return 0;
  int ink = 0;
  while (inside(y) && !blank(y) && ink <= kMarkRows) {
    y += step;
    ++ink;
  }
  if (ink == 0 || ink > kMarkRows) return 0;
  return gap + ink;
}

}  // namespace

std::vector<TBandTracker::TBlock> TBandTracker::Blocks(const QImage& grey, const TRowSet& changed) const {
  const int height = grey.height(), width = grey.width();
  auto blank = [&](int y) { return IsBlankRow(grey.constScanLine(y), width); };
  std::vector<TBlock> blocks;
  for (const TRowRange& range : changed.Ranges()) {
    int y = std::max(0, range.First);
    const int end = std::min(height, range.Last);
    while (y < end) {
      if (blank(y)) {
        ++y;
        continue;
      }
      // A run of ink rows through the change, grown over unchanged ink rows
      // above and below (a typed 'l' is taller than the 'e' before it).
      int first = y, last = y + 1;
      for (;;) {
        while (first > 0 && !blank(first - 1) && last - first < kMaxBandRows) --first;
        while (last < height && !blank(last) && last - first < kMaxBandRows) ++last;
        // Marks set apart from their line by a row or two (an underscore
        // below it, dots and accents above) belong to it; a thin run of ink
        // past a narrow gap is such a mark, not a line of its own.
        const int below = ThinRunAt(grey, last, +1), above = ThinRunAt(grey, first - 1, -1);
        if (below == 0 && above == 0) break;
        last += below;
        first -= above;
      }
      if (!blocks.empty() && blocks.back().Last >= first) {
        blocks.back().Last = std::max(blocks.back().Last, last);
      } else {
        blocks.push_back({first, last});
      }
      y = last;
    }
  }
  return blocks;
}

void TBandTracker::EndState(TBand& band, int64_t nowMs) const {
  const int64_t held = nowMs - band.StateStart;
  if (held > band.BestHeld) {
    band.Best = band.Current;
    band.BestTop = band.First;
    band.BestStart = band.StateStart;
    band.BestEnd = nowMs;
    band.BestHeld = held;
  }
}

void TBandTracker::HandOn(const TBand& band) {
  if (band.BestHeld < 0 || band.Best.isNull()) return;
  FSink(TSettledBand{band.Best, band.BestTop, band.BestStart, band.BestEnd});
}

void TBandTracker::Change(const QImage& grey, const TRowSet& changed, int64_t nowMs) {
  if (changed.Empty()) return;
  const std::vector<TBlock> blocks = Blocks(grey, changed);

  // The bands the change reaches: those under changed rows or under the new
  // blocks. The others stay as they are, unread.
  std::vector<TBand> touched, kept;
  for (TBand& band : FBands) {
    bool hit = false;
    for (const TRowRange& r : changed.Ranges()) hit = hit || Overlap(band.First, band.Last, r.First, r.Last);
    for (const TBlock& b : blocks) hit = hit || Overlap(band.First, band.Last, b.First, b.Last);
    (hit ? touched : kept).push_back(std::move(band));
  }
  FBands = std::move(kept);

  std::vector<bool> used(touched.size(), false);
  std::vector<TBand> born;
  for (const TBlock& block : blocks) {
    TBand band;
    band.First = block.First;
    band.Last = block.Last;
    band.Current = grey.copy(0, block.First, grey.width(), block.Last - block.First);
    band.CurrentHash = PixelHash(band.Current);
    band.StateStart = nowMs;

    // The same pixels as a band had: it moved (or only its neighbours
    // changed); its state goes on.
    size_t match = touched.size();
    for (size_t i = 0; i < touched.size() && match == touched.size(); ++i) {
      if (!used[i] && touched[i].CurrentHash == band.CurrentHash && touched[i].Current == band.Current) match = i;
    }
    if (match == touched.size()) {
      // One band under this block alone, changed within a moment of its
      // last change: still being typed, a state of the same band.
      std::vector<size_t> under;
      for (size_t i = 0; i < touched.size(); ++i) {
        if (!used[i] && Overlap(touched[i].First, touched[i].Last, block.First, block.Last)) under.push_back(i);
      }
      if (under.size() == 1) {
        const TBand& old = touched[under[0]];
        int blocksUnder = 0;
        for (const TBlock& b : blocks) blocksUnder += Overlap(old.First, old.Last, b.First, b.Last) ? 1 : 0;
        if (blocksUnder == 1 && nowMs - old.StateStart < kSettleMs) {
          TBand& going = touched[under[0]];
          EndState(going, nowMs);
          band.Best = std::move(going.Best);
          band.BestTop = going.BestTop;
          band.BestStart = going.BestStart;
          band.BestEnd = going.BestEnd;
          band.BestHeld = going.BestHeld;
          used[under[0]] = true;
        }
      }
    } else {
      TBand& moved = touched[match];
      used[match] = true;
      // The box stays where the line stood when it settled.
      moved.First = block.First;
      moved.Last = block.Last;
      band = std::move(moved);
    }
    born.push_back(std::move(band));
  }

  // The rest were wiped, overwritten or changed after settling.
  for (size_t i = 0; i < touched.size(); ++i) {
    if (used[i]) continue;
    EndState(touched[i], nowMs);
    HandOn(touched[i]);
  }
  for (TBand& band : born) FBands.push_back(std::move(band));
  std::sort(FBands.begin(), FBands.end(), [](const TBand& a, const TBand& b) { return a.First < b.First; });
}

int64_t TBandTracker::EarliestStart(int64_t nowMs) const {
  int64_t earliest = nowMs;
  for (const TBand& band : FBands) {
    earliest = std::min(earliest, band.StateStart);
    if (band.BestHeld >= 0) earliest = std::min(earliest, band.BestStart);
  }
  return earliest;
}

void TBandTracker::Finish(int64_t endMs) {
  for (TBand& band : FBands) {
    EndState(band, endMs);
    HandOn(band);
  }
  FBands.clear();
}

}  // namespace tvr::text
