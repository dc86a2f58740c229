/*
 * Maps recording times to export times through a list of the over-long waits, each holding the
 * total cut before it, so a lookup is one binary search. AddStart builds the list, Finish closes
 * it and sets the origin Out subtracts.
 */
#include "export/TimeMap.h"

#include <algorithm>
#include <limits>

namespace tvr {

void TTimeMap::AddWait(int64_t from, int64_t to) {
  if (to - from <= FPauseLimitMs) return;
  double cut = 0;
  if (!FLongWaits.empty()) {
    const TLongWait& last = FLongWaits.back();
    cut = last.CutBefore + static_cast<double>(last.To - last.From - FPauseLimitMs);
  }
  FLongWaits.push_back(TLongWait{from, to, cut});
}

void TTimeMap::AddStart(int64_t ms) {
  if (FPauseLimitMs < 0) return;
  if (FStarted && ms > FLastStart) AddWait(FLastStart, ms);
  // An earlier or equal start changes nothing, which keeps the waits sorted for Squeezed.
  if (!FStarted || ms > FLastStart) FLastStart = ms;
  FStarted = true;
}

void TTimeMap::Finish(int64_t endMs, int64_t fromMs) {
  if (FPauseLimitMs >= 0) {
    // The end counts as one more start; past it, time is one long wait.
    if (FStarted && endMs > FLastStart) AddWait(FLastStart, endMs);
    if (!FStarted || endMs > FLastStart) FLastStart = endMs;
    AddWait(FLastStart, std::numeric_limits<int64_t>::max());
  }
  // Comes last because Squeezed reads the waits added above.
  FOrigin = Squeezed(fromMs);
}

// With a limit of 1000 and one wait from 2000 to 7000, 2500 stays 2500, while 4000 and 7000 both
// give 3000.
double TTimeMap::Squeezed(int64_t ms) const {
  const auto after = std::upper_bound(FLongWaits.begin(), FLongWaits.end(), ms,
                                      [](int64_t t, const TLongWait& w) { return t < w.From; });
  if (after == FLongWaits.begin()) return static_cast<double>(ms);
  const TLongWait& wait = *(after - 1);  // wait.From <= ms
  const int64_t into = std::min(ms, wait.To) - wait.From;
  const double cut = wait.CutBefore + static_cast<double>(std::max<int64_t>(0, into - FPauseLimitMs));
  return static_cast<double>(ms) - cut;
}

double TTimeMap::Out(int64_t ms) const { return (Squeezed(ms) - FOrigin) / FSpeed; }

}  // namespace tvr
