#include "text/LineSplit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "text/CropPrep.h"

namespace tvr::text {
namespace {

constexpr int kMarkGap = 2;   // blank rows between a line and its marks
constexpr int kMarkRows = 3;  // the tallest mark
constexpr int kInkContrast = 48;
// Row pitches looked for: from a tiny screen font's to a large one's.
constexpr int kMinPitch = 8;
constexpr int kMaxPitch = 64;
// A run this many pitches tall or more holds more than one line.
constexpr double kTallRun = 1.5;
// How clearly the profile must repeat (correlation at the pitch).
constexpr double kRepeatsClearly = 0.5;

struct TRun {
  int First, Last;
  int Height() const { return Last - First; }
};

std::vector<int> InkProfile(const QImage& grey, const QRect& block, int first, int last) {
  std::array<int64_t, 256> counts{};
  for (int y = first; y < last; ++y) {
    const uint8_t* row = grey.constScanLine(y);
    for (int x = block.left(); x <= block.right(); ++x) ++counts[row[x]];
  }
  const int ground = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
  std::vector<int> profile;
  for (int y = first; y < last; ++y) {
    const uint8_t* row = grey.constScanLine(y);
    int ink = 0;
    for (int x = block.left(); x <= block.right(); ++x) ink += std::abs(row[x] - ground) >= kInkContrast ? 1 : 0;
    profile.push_back(ink);
  }
  return profile;
}

// Cuts a run taller than a line at pitch, where the rows hold least ink.
void CutAtPitch(const std::vector<int>& profile, int profileTop, TRun run, int pitch, std::vector<TRun>& out) {
  int bestPhase = 0;
  int64_t bestInk = -1;
  for (int phase = 0; phase < pitch; ++phase) {
    int64_t ink = 0;
    int cuts = 0;
    for (int y = run.First + phase + (phase == 0 ? pitch : 0); y < run.Last - kMarkRows; y += pitch) {
      ink += profile[size_t(y - profileTop)];
      ++cuts;
    }
    if (cuts == 0) continue;
    if (bestInk < 0 || ink < bestInk) bestInk = ink, bestPhase = phase;
  }
  int from = run.First;
  for (int y = run.First + bestPhase + (bestPhase == 0 ? pitch : 0); y < run.Last - kMarkRows; y += pitch) {
    if (y - from >= kMinPitch / 2) out.push_back({from, y});
    from = y;
  }
  out.push_back({from, run.Last});
}

}  // namespace

int RowPitch(const QImage& grey, const QRect& block, int first, int last) {
  const std::vector<int> p = InkProfile(grey, block, first, last);
  const int n = static_cast<int>(p.size());
  double mean = 0;
  for (const int v : p) mean += v;
  mean /= std::max(1, n);
  std::vector<double> corr(static_cast<size_t>(kMaxPitch + 2), 0.0);
  double best = 0;
  for (int lag = kMinPitch; lag <= std::min(kMaxPitch, n / 2); ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (int y = 0; y + lag < n; ++y) {
      const double a = p[size_t(y)] - mean, b = p[size_t(y + lag)] - mean;
      xy += a * b, xx += a * a, yy += b * b;
    }
    corr[size_t(lag)] = xx > 0 && yy > 0 ? xy / std::sqrt(xx * yy) : 0;
    best = std::max(best, corr[size_t(lag)]);
  }
  if (best < kRepeatsClearly) return 0;
  // The smallest lag that repeats nearly as well as the best: twice the
  // pitch repeats too.
  for (int lag = kMinPitch; lag <= std::min(kMaxPitch, n / 2); ++lag) {
    const double c = corr[size_t(lag)];
    if (c >= 0.85 * best && c >= corr[size_t(lag - 1)] && c >= corr[size_t(lag + 1)]) return lag;
  }
  return 0;
}

std::vector<std::pair<int, int>> SplitLines(const QImage& grey, const QRect& block, int pitchHint) {
  const int width = block.width();
  std::vector<TRun> runs;
  for (int y = block.top(); y <= block.bottom();) {
    if (IsBlankRow(grey.constScanLine(y) + block.left(), width)) {
      ++y;
      continue;
    }
    const int first = y;
    while (y <= block.bottom() && !IsBlankRow(grey.constScanLine(y) + block.left(), width)) ++y;
    runs.push_back({first, y});
  }
  // A thin run a row or two off its neighbour is a mark of that line: the
  // nearer one's, the one above on a tie (an underscore under its line).
  for (bool merged = true; merged && runs.size() > 1;) {
    merged = false;
    for (size_t i = 0; i < runs.size() && !merged; ++i) {
      if (runs[i].Height() > kMarkRows) continue;
      const int above = i > 0 ? runs[i].First - runs[i - 1].Last : 1 << 20;
      const int below = i + 1 < runs.size() ? runs[i + 1].First - runs[i].Last : 1 << 20;
      if (std::min(above, below) > kMarkGap) continue;
      const size_t into = above <= below ? i - 1 : i + 1;
      runs[into] = {std::min(runs[into].First, runs[i].First), std::max(runs[into].Last, runs[i].Last)};
      runs.erase(runs.begin() + static_cast<long>(i));
      merged = true;
    }
  }
  // The pitch the block's lines repeat at: from its own rows, else as seen
  // here before.
  int pitch = 0;
  for (const TRun& run : runs) {
    if (pitchHint > 0 && run.Height() < kTallRun * pitchHint) continue;
    if (pitch == 0) pitch = RowPitch(grey, block, block.top(), block.bottom() + 1);
    if (pitch == 0) pitch = pitchHint;
    break;
  }
  std::vector<TRun> lines;
  const std::vector<int> profile =
      pitch > 0 ? InkProfile(grey, block, block.top(), block.bottom() + 1) : std::vector<int>{};
  for (const TRun& run : runs) {
    if (pitch > 0 && run.Height() >= kTallRun * pitch) {
      CutAtPitch(profile, block.top(), run, pitch, lines);
    } else {
      lines.push_back(run);
    }
  }
  std::vector<std::pair<int, int>> out;
  out.reserve(lines.size());
  for (const TRun& line : lines) out.emplace_back(line.First, line.Last);
  return out;
}

}  // namespace tvr::text
