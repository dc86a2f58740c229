#include "text/CleanLines.h"

#include <QString>
#include <algorithm>
#include <cstdlib>

namespace tvr::text {
namespace {

// Below this the engine's own rating says the line is not text.
constexpr float kNoiseConfidence = 40;
// Reads of one line this close one after the other are one cue.
constexpr int64_t kRepeatGapMs = 1500;
// A line at one place whose reads each stand no longer than this, one after
// the other, at least kTicks times in a row, ticks (a clock).
constexpr int64_t kTickMs = 2000;
constexpr int kTicks = 3;

bool HasWord(const TTextLine& line) {
  int run = 0;
  for (const QChar c : QString::fromUtf8(line.Text)) {
    run = c.isLetter() ? run + 1 : 0;
    if (run >= 2) return true;
  }
  return false;
}

bool SamePlace(const TTextLine& a, const TTextLine& b) {
  return std::abs(a.Box.Y - b.Box.Y) <= std::max(4, std::min(a.Box.H, b.Box.H) / 2) &&
         std::abs(a.Box.X - b.Box.X) <= std::max(8, std::min(a.Box.H, b.Box.H) * 2);
}

}  // namespace

std::vector<TTextLine> CleanLines(const std::vector<TTextLine>& lines, const TCleanOptions& options) {
  std::vector<TTextLine> kept;
  for (const TTextLine& line : lines) {
    if (HasWord(line) && line.Confidence >= kNoiseConfidence) kept.push_back(line);
  }
  // Ticking: runs of short reads at one place, each where the one before
  // went, with another text each time.
  if (!options.KeepTicking) {
    std::vector<bool> ticking(kept.size(), false);
    for (size_t i = 0; i < kept.size(); ++i) {
      if (kept[i].EndMs - kept[i].StartMs > kTickMs) continue;
      std::vector<size_t> run = {i};
      for (size_t j = i + 1; j < kept.size(); ++j) {
        const TTextLine& last = kept[run.back()];
        if (kept[j].StartMs > last.EndMs + kTickMs / 4) break;
        if (!SamePlace(kept[j], last) || kept[j].Text == last.Text) continue;
        if (kept[j].EndMs - kept[j].StartMs > kTickMs) break;
        if (std::abs(kept[j].StartMs - last.EndMs) <= kTickMs / 4) run.push_back(j);
      }
      if (int(run.size()) >= kTicks) {
        for (const size_t k : run) ticking[k] = true;
      }
    }
    std::vector<TTextLine> still;
    for (size_t i = 0; i < kept.size(); ++i) {
      if (!ticking[i]) still.push_back(kept[i]);
    }
    kept = std::move(still);
  }
  // Repeats: the same text at the same place read again soon after is one
  // cue from the first appearance to the last going.
  std::vector<TTextLine> out;
  for (const TTextLine& line : kept) {
    bool joined = false;
    for (auto it = out.rbegin(); it != out.rend() && !joined; ++it) {
      if (it->Text == line.Text && SamePlace(*it, line) && line.StartMs <= it->EndMs + kRepeatGapMs) {
        it->EndMs = std::max(it->EndMs, line.EndMs);
        it->Confidence = std::max(it->Confidence, line.Confidence);
        joined = true;
      }
    }
    if (!joined) out.push_back(line);
  }
  return out;
}

}  // namespace tvr::text
