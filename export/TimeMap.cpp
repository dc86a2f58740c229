#include "export/TimeMap.h"

#include <algorithm>

namespace tvr {

TTimeMap::TTimeMap(const std::vector<int64_t>& starts, int64_t endMs, int64_t fromMs, int64_t pauseLimitMs,
                   double speed)
    : FPauseLimitMs(pauseLimitMs), FSpeed(speed) {
  if (pauseLimitMs >= 0) {
    for (const int64_t start : starts) {
      if (FStarts.empty() || start > FStarts.back()) FStarts.push_back(start);
    }
    if (FStarts.empty() || endMs > FStarts.back()) FStarts.push_back(endMs);
    FSqueezed.resize(FStarts.size());
    double at = static_cast<double>(FStarts.empty() ? 0 : FStarts[0]);
    for (size_t i = 0; i < FStarts.size(); ++i) {
      if (i > 0) at += static_cast<double>(std::min(FStarts[i] - FStarts[i - 1], pauseLimitMs));
      FSqueezed[i] = at;
    }
  }
  FOrigin = Squeezed(fromMs);
}

double TTimeMap::Squeezed(int64_t ms) const {
  if (FPauseLimitMs < 0 || FStarts.empty() || ms <= FStarts.front()) return static_cast<double>(ms);
  const auto after = std::upper_bound(FStarts.begin(), FStarts.end(), ms);
  const size_t i = static_cast<size_t>(after - FStarts.begin()) - 1;  // FStarts[i] <= ms
  return FSqueezed[i] + static_cast<double>(std::min(ms - FStarts[i], FPauseLimitMs));
}

double TTimeMap::Out(int64_t ms) const { return (Squeezed(ms) - FOrigin) / FSpeed; }

}  // namespace tvr
