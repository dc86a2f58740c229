#pragma once
// Where a moment of the recording lands in an export: measured from the
// export's first moment, with every wait between records longer than the
// pause limit shortened to it, and divided by the speed.

#include <cstdint>
#include <vector>

namespace tvr {

class TTimeMap {
 public:
  // starts: the records' start times in order; endMs: the recording's end;
  // pauseLimitMs < 0: no wait is shortened. speed > 0.
  TTimeMap(const std::vector<int64_t>& starts, int64_t endMs, int64_t fromMs, int64_t pauseLimitMs, double speed);

  // Output milliseconds of a recording moment (negative before fromMs).
  double Out(int64_t ms) const;

 private:
  double Squeezed(int64_t ms) const;  // recording time with the long waits shortened

  std::vector<int64_t> FStarts;   // distinct start times, and the end
  std::vector<double> FSqueezed;  // each of them, squeezed
  int64_t FPauseLimitMs;
  double FSpeed;
  double FOrigin = 0;  // Squeezed(fromMs)
};

}  // namespace tvr
