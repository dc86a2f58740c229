#include "text/BandTracker.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <unordered_map>

#include "text/CropPrep.h"
#include "text/LineSplit.h"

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
  // The ground of the band's own rows: a column with none of it, beside
  // an edge row that steps, is past the window's edge (the desktop beside
  // a window whose top line this is), though the other edge row is the
  // desktop's all along.
  std::array<int, 256> counts{};
  for (int y = first; y < last; ++y) {
    const uint8_t* row = grey.constScanLine(y);
    for (int x = left; x < right; ++x) ++counts[row[x]];
  }
  const int ground = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  auto hasGround = [&](int x) {
    for (int y = first; y < last; ++y) {
      if (std::abs(grey.constScanLine(y)[x] - ground) <= kGroundStep) return true;
    }
    return false;
  };
  auto belongs = [&](int x) {
    int steps = 0;
    for (const TEdgeRow& e : edges) steps += std::abs(e.Pixels[x] - e.Ground) > kGroundStep ? 1 : 0;
    return steps < int(edges.size()) && (steps == 0 || hasGround(x));
  };
  while (left > 0 && belongs(left - 1)) --left;
  while (right < grey.width() && belongs(right)) ++right;
  return {left, right};
}

// A window's side: a step in the ground between columns x - 1 and x that
// runs down this many rows through row y (a glyph's strokes run no longer
// than a line). Windows side by side, or a window on the desktop, are told
// apart by it even where the rows above and below the text are the
// desktop's (a window's top and bottom lines).
constexpr int kEdgeRows = 32;

bool WindowEdgeAt(const QImage& grey, int x, int y) {
  auto step = [&](int row) {
    const uint8_t* p = grey.constScanLine(row);
    return std::abs(p[x] - p[x - 1]) > kGroundStep;
  };
  if (x <= 0 || x >= grey.width() || !step(y)) return false;
  int run = 1;
  for (int r = y - 1; r >= 0 && run < kEdgeRows && step(r); --r) ++run;
  for (int r = y + 1; r < grey.height() && run < kEdgeRows && step(r); ++r) ++run;
  return run >= kEdgeRows;
}

// The columns [left, right) of the window holding column x on row y: up to
// the nearest window sides, or the picture's edges.
std::pair<int, int> WindowLimits(const QImage& grey, int x, int y) {
  int left = x, right = x + 1;
  while (left > 0 && !WindowEdgeAt(grey, left, y)) --left;
  while (right < grey.width() && !WindowEdgeAt(grey, right, y)) ++right;
  return {left, right};
}

}  // namespace

std::vector<QRect> TBandTracker::Blocks(const QImage& grey, const std::vector<QRect>& changed) const {
  std::vector<QRect> blocks;
  for (const QRect& area : changed) {
    const int areaLeft = std::max(0, area.left() - kChangePad);
    const int areaRight = std::min(grey.width(), area.right() + 1 + kChangePad);
    const int end = std::min(grey.height(), area.bottom() + 1);
    for (int y = std::max(0, area.top()); y < end; ++y) {
      // The change's columns on this row, window by window (a key frame's
      // change spans the desktop and the windows on it).
      for (int x = areaLeft; x < areaRight;) {
        const auto [limitLeft, limitRight] = WindowLimits(grey, x, y);
        const int padLeft = std::max(areaLeft, limitLeft), padRight = std::min(areaRight, limitRight);
        x = std::max(limitRight, x + 1);
        bool covered = false;
        for (const QRect& b : blocks) {
          covered = covered || (b.top() <= y && y <= b.bottom() && b.left() <= padLeft && padRight <= b.right() + 1);
        }
        const TWindowRows near(grey, padLeft, padRight);
        if (covered || near.Blank(y)) continue;
        // The rows of the text by the change, then the window they lie in,
        // then the rows again across that window (a taller letter further
        // along the line), until they agree.
        int left = padLeft, right = padRight;
        auto [first, last] = near.InkRun(y);
        for (int round = 0; round < kGrowRounds; ++round) {
          auto [l, r] = WindowAround(grey, first, last, left, right);
          l = std::max(l, limitLeft), r = std::min(r, limitRight);
          if (l == left && r == right && round > 0) break;
          left = l, right = r;
          const TWindowRows across(grey, left, right);
          const auto [f, t] = across.InkRun(y);
          if (f == first && t == last && round > 0) break;
          first = f, last = t;
        }
        blocks.push_back(QRect(left, first, right - left, last - first));
      }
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

void TBandTracker::HandOn(const TLine& line, int64_t nowMs) {
  // A line shown by the last picture of a recording cut short is read too,
  // though that picture's time is its start.
  if (nowMs < line.StateStart || line.Current.isNull()) return;
  FSink(TSettledBand{line.Current, line.Box.top(), line.Box.left(), line.StateStart, nowMs});
}

void TBandTracker::Change(const QImage& grey, const std::vector<QRect>& changed, int64_t nowMs) {
  if (changed.empty()) return;
  auto hits = [](const QRect& box, const std::vector<QRect>& areas) {
    for (const QRect& r : areas) {
      if (box.intersects(r)) return true;
    }
    return false;
  };
  // The lines the change reaches; their rows are looked at again whole,
  // so a line shortened at its end is still known as that line.
  std::vector<TLine> touched, kept;
  for (TLine& line : FLines) (hits(line.Box, changed) ? touched : kept).push_back(std::move(line));
  std::vector<QRect> areas = changed;
  for (const TLine& line : touched) areas.push_back(line.Box);
  const std::vector<QRect> blocks = Blocks(grey, areas);

  // Each block split into its lines. Lines the change did not reach are
  // kept as they are, their rows taken out of the block first: a block
  // grown over them (a cursor as tall as its cell touching the line above)
  // does not cut them anew.
  std::vector<QRect> boxes;
  for (const QRect& block : blocks) {
    std::vector<std::pair<int, int>> free = {{block.top(), block.bottom() + 1}};
    for (const TLine& line : kept) {
      if (!line.Box.intersects(block)) continue;
      std::vector<std::pair<int, int>> rest;
      for (const auto& [a, b] : free) {
        if (line.Box.bottom() + 1 <= a || line.Box.top() >= b) {
          rest.emplace_back(a, b);
          continue;
        }
        if (a < line.Box.top()) rest.emplace_back(a, line.Box.top());
        if (line.Box.bottom() + 1 < b) rest.emplace_back(line.Box.bottom() + 1, b);
      }
      free = std::move(rest);
    }
    for (const auto& [a, b] : free) {
      const QRect part(block.left(), a, block.width(), b - a);
      const std::vector<std::pair<int, int>> rows = SplitLines(grey, part, FPitch);
      for (const auto& [first, last] : rows) boxes.push_back(QRect(block.left(), first, block.width(), last - first));
      // Three lines or more an even pitch apart: the row grid of this text.
      if (rows.size() >= 3) {
        const int pitch = rows[1].first - rows[0].first;
        bool even = true;
        for (size_t i = 2; i < rows.size(); ++i) {
          even = even && std::abs(rows[i].first - rows[i - 1].first - pitch) <= 1;
        }
        if (even) FPitch = pitch;
      }
    }
  }
  FLines = std::move(kept);

  std::unordered_multimap<uint64_t, size_t> byHash;
  for (size_t i = 0; i < touched.size(); ++i) byHash.emplace(touched[i].Hash, i);
  std::vector<bool> used(touched.size(), false);
  std::vector<TLine> born;
  for (const QRect& box : boxes) {
    TLine line;
    line.Box = box;
    line.Current = grey.copy(box);
    line.Hash = PixelHash(line.Current);
    line.StateStart = nowMs;
    // The same pixels as a line had: it moved (a terminal scrolled) or
    // only its neighbours changed; it is the same line, not read again.
    size_t match = touched.size();
    const auto [from, to] = byHash.equal_range(line.Hash);
    for (auto it = from; it != to && match == touched.size(); ++it) {
      if (!used[it->second] && touched[it->second].Current == line.Current) match = it->second;
    }
    if (match != touched.size()) {
      line.StateStart = touched[match].StateStart;
      used[match] = true;
    } else {
      // Changed in place: the state it held ends, and is read when it
      // stood still long enough; a line still being typed is not.
      for (size_t i = 0; i < touched.size(); ++i) {
        if (used[i]) continue;
        const QRect common = touched[i].Box.intersected(box);
        if (common.isEmpty() || common.height() * 2 < std::min(box.height(), touched[i].Box.height())) continue;
        used[i] = true;
        if (nowMs - touched[i].StateStart >= kSettleMs) HandOn(touched[i], nowMs);
      }
    }
    born.push_back(std::move(line));
  }
  // The rest were wiped or overwritten: each is read as the last picture
  // that showed it, however briefly it stood.
  for (size_t i = 0; i < touched.size(); ++i) {
    if (!used[i]) HandOn(touched[i], nowMs);
  }
  for (TLine& line : born) FLines.push_back(std::move(line));
  std::sort(FLines.begin(), FLines.end(), [](const TLine& a, const TLine& b) { return a.Box.top() < b.Box.top(); });
}

int64_t TBandTracker::EarliestStart(int64_t nowMs) const {
  int64_t earliest = nowMs;
  for (const TLine& line : FLines) earliest = std::min(earliest, line.StateStart);
  return earliest;
}

void TBandTracker::Finish(int64_t endMs) {
  for (const TLine& line : FLines) HandOn(line, endMs);
  FLines.clear();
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
