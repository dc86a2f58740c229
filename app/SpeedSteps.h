#pragma once
// The playback speeds the [ and ] keys step through.

#include <array>

namespace tvr {

inline constexpr double kSlowestSpeed = 0.25, kFastestSpeed = 4.0;
inline constexpr std::array<double, 9> kSpeedSteps = {0.25, 0.5, 0.75, 1.0, 1.25, 1.5, 2.0, 3.0, 4.0};

// The step after current in direction (> 0 faster, < 0 slower); a speed
// between steps goes to the nearest step that way; the ends hold.
inline double NextSpeed(double current, int direction) {
  if (direction > 0) {
    for (const double step : kSpeedSteps) {
      if (step > current + 1e-9) return step;
    }
    return kSpeedSteps.back();
  }
  for (auto it = kSpeedSteps.rbegin(); it != kSpeedSteps.rend(); ++it) {
    if (*it < current - 1e-9) return *it;
  }
  return kSpeedSteps.front();
}

}  // namespace tvr
