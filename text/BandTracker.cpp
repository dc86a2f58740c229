#include "text/BandTracker.h"

#include <algorithm>
#include <cstdlib>

#include "text/CropPrep.h"

namespace tvr::text {
namespace {

constexpr int kMarkGap = 2;   // blank rows between a line and its marks
constexpr int kMarkRows = 3;  // the tallest mark
// Columns beside a change looked at when judging which rows hold its text.
constexpr int kChangePad = 4;
// A window's edge: the ground of the rows above and below a band steps by
// more than this (a terminal's ground against the desktop's).
constexpr int kGroundStep = 12;
constexpr int kGrowRounds = 8;

class TWindowRows {
 public:
  TWindowRows(const QImage& grey, int left, int right) : FGrey(grey), FLeft(left), FRight(right) {}
  bool Inside(int y) const { return y >= 0 && y < FGrey.height(); }
  bool Blank(int y) const { return IsBlankRow(FGrey.constScanLine(y) + FLeft, FRight - FLeft); }

  // From row y going by step (+1 down, -1 up): the rows of a gap of at most
  // kMarkGap blank rows and a run of at most kMarkRows ink rows that ends in
  // a blank row or the picture's edge; 0 when there is no such mark.
  int ThinRunAt(int y, int step) const {
    int gap = 0;
    while (Inside(y) && Blank(y) && gap <= kMarkGap) {
      y += step;
      ++gap;
    }
    if (gap == 0 || gap > kMarkGap || !Inside(y)) return 0;
    int ink = 0;
    while (Inside(y) && !Blank(y) && ink <= kMarkRows) {
      y += step;
      ++ink;
    }
    if (ink == 0 || ink > kMarkRows) return 0;
    return gap + ink;
  }

  // The run of ink rows through row y, grown over unchanged ink rows above
  // and below (a typed 'l' is taller than the 'e' before it).
  std::pair<int, int> InkRun(int y) const {
    int first = y, last = y + 1;
    for (;;) {
      while (first > 0 && !Blank(first - 1) && last - first < TBandTracker::kMaxBandRows) --first;
      while (last < FGrey.height() && !Blank(last) && last - first < TBandTracker::kMaxBandRows) ++last;
      // Marks set apart from their line by a row or two (an underscore
      // below it, dots and accents above) belong to it; a thin run of ink
      // past a narrow gap is such a mark, not a line of its own.
      const int below = ThinRunAt(last, +1), above = ThinRunAt(first - 1, -1);
      if (below == 0 && above == 0) break;
      last += below;
      first -= above;
    }
    return {first, last};
  }

 private:
  const QImage& FGrey;
  int FLeft, FRight;
};

// The columns [left, right) widened as far as the rows just above and
// below the band [first, last) stay the same ground: to the edges of the
// window the text lies in, or the whole width where there is none.
std::pair<int, int> WindowAround(const QImage& grey, int first, int last, int left, int right) {
  struct TEdgeRow {
    const uint8_t* Pixels;
    int Ground;
  };
  std::vector<TEdgeRow> edges;
  for (const int y : {first - 1, last}) {
    if (y < 0 || y >= grey.height()) continue;
    const uint8_t* row = grey.constScanLine(y);
    const auto [lo, hi] = std::minmax_element(row + left, row + right);
    edges.push_back({row, (*lo + *hi) / 2});
  }
  if (edges.empty()) return {0, grey.width()};
  // Whether column x still belongs: not a step in the ground of both edge
  // rows (one alone is a letter's ascender or descender, or a mark).
  auto belongs = [&](int x) {
    int steps = 0;
    for (const TEdgeRow& e : edges) steps += std::abs(e.Pixels[x] - e.Ground) > kGroundStep ? 1 : 0;
    return steps < int(edges.size());
  };
  while (left > 0 && belongs(left - 1)) --left;
  while (right < grey.width() && belongs(right)) ++right;
  return {left, right};
}

}  // namespace

std::vector<QRect> TBandTracker::Blocks(const QImage& grey, const std::vector<QRect>& changed) const {
  std::vector<QRect> blocks;
  for (const QRect& area : changed) {
    const int padLeft = std::max(0, area.left() - kChangePad);
    const int padRight = std::min(grey.width(), area.right() + 1 + kChangePad);
    const TWindowRows near(grey, padLeft, padRight);
    int y = std::max(0, area.top());
    const int end = std::min(grey.height(), area.bottom() + 1);
    while (y < end) {
      if (near.Blank(y)) {
        ++y;
        continue;
      }
      // The rows of the text by the change, then the window they lie in,
      // then the rows again across that window (a taller letter further
      // along the line), until they agree.
      int left = padLeft, right = padRight;
      auto [first, last] = near.InkRun(y);
      for (int round = 0; round < kGrowRounds; ++round) {
        const auto [l, r] = WindowAround(grey, first, last, left, right);
        if (l == left && r == right && round > 0) break;
        left = l, right = r;
        const TWindowRows across(grey, left, right);
        const auto [f, t] = across.InkRun(y);
        if (f == first && t == last && round > 0) break;
        first = f, last = t;
      }
      blocks.push_back(QRect(left, first, right - left, last - first));
      y = last;
    }
  }
  // Blocks that overlap, or stand on rows next to each other in the same
  // columns, are one.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < blocks.size() && !merged; ++i) {
      for (size_t j = i + 1; j < blocks.size() && !merged; ++j) {
        if (blocks[i].adjusted(0, -1, 0, 1).intersects(blocks[j])) {
          blocks[i] = blocks[i].united(blocks[j]);
          blocks.erase(blocks.begin() + static_cast<long>(j));
          merged = true;
        }
      }
    }
  }
  return blocks;
}

void TBandTracker::EndState(TBand& band, int64_t nowMs) const {
  const int64_t held = nowMs - band.StateStart;
  if (held > band.BestHeld) {
    band.Best = band.Current;
    band.BestAt = band.Box.topLeft();
    band.BestStart = band.StateStart;
    band.BestEnd = nowMs;
    band.BestHeld = held;
  }
}

void TBandTracker::HandOn(const TBand& band) {
  if (band.BestHeld < 0 || band.Best.isNull()) return;
  FSink(TSettledBand{band.Best, band.BestAt.y(), band.BestAt.x(), band.BestStart, band.BestEnd});
}

void TBandTracker::Change(const QImage& grey, const std::vector<QRect>& changed, int64_t nowMs) {
  if (changed.empty()) return;
  const std::vector<QRect> blocks = Blocks(grey, changed);

  // The bands the change reaches: those under changed areas or under the
  // new blocks. The others stay as they are, unread.
  std::vector<TBand> touched, kept;
  for (TBand& band : FBands) {
    bool hit = false;
    for (const QRect& r : changed) hit = hit || band.Box.intersects(r);
    for (const QRect& b : blocks) hit = hit || band.Box.intersects(b);
    (hit ? touched : kept).push_back(std::move(band));
  }
  FBands = std::move(kept);

  std::vector<bool> used(touched.size(), false);
  std::vector<TBand> born;
  for (const QRect& block : blocks) {
    TBand band;
    band.Box = block;
    band.Current = grey.copy(block);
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
        if (!used[i] && touched[i].Box.intersects(block)) under.push_back(i);
      }
      if (under.size() == 1) {
        const TBand& old = touched[under[0]];
        int blocksUnder = 0;
        for (const QRect& b : blocks) blocksUnder += old.Box.intersects(b) ? 1 : 0;
        if (blocksUnder == 1 && nowMs - old.StateStart < kSettleMs) {
          TBand& going = touched[under[0]];
          EndState(going, nowMs);
          band.Best = std::move(going.Best);
          band.BestAt = going.BestAt;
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
      moved.Box = block;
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
  std::sort(FBands.begin(), FBands.end(), [](const TBand& a, const TBand& b) { return a.Box.top() < b.Box.top(); });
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

void TChangeAreas::AddRow(int y, int left, int right) {
  for (QRect& area : FAreas) {
    if (area.bottom() == y - 1 || area.bottom() == y) {
      if (left <= area.right() + 1 + FGap && right + FGap > area.left()) {
        area = area.united(QRect(left, y, right - left, 1));
        return;
      }
    }
  }
  FAreas.push_back(QRect(left, y, right - left, 1));
}

std::vector<QRect> TChangeAreas::Take() {
  // Areas that came to overlap as they grew (a 'V' of change) are one.
  for (bool merged = true; merged;) {
    merged = false;
    for (size_t i = 0; i < FAreas.size() && !merged; ++i) {
      for (size_t j = i + 1; j < FAreas.size() && !merged; ++j) {
        if (FAreas[i].adjusted(-FGap, -1, FGap, 1).intersects(FAreas[j])) {
          FAreas[i] = FAreas[i].united(FAreas[j]);
          FAreas.erase(FAreas.begin() + static_cast<long>(j));
          merged = true;
        }
      }
    }
  }
  return std::exchange(FAreas, {});
}

}  // namespace tvr::text
