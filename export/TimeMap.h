#pragma once
// Where a moment of the recording lands in an export: measured from the
// export's first moment, with every wait between records longer than the
// pause limit shortened to it, and divided by the speed. Only the long waits
// are kept, so a recording of any number of records costs what its long
// pauses do.

#include <cstdint>
#include <vector>

namespace tvr {

class TTimeMap {
 public:
  // pauseLimitMs < 0: no wait is shortened. speed > 0.
  TTimeMap(int64_t pauseLimitMs, double speed) : FPauseLimitMs(pauseLimitMs), FSpeed(speed) {}

  // The records' start times, in order (needed only when waits are
  // shortened); then Finish, once, before Out.
  void AddStart(int64_t ms);
  void Finish(int64_t endMs, int64_t fromMs);

  // Output milliseconds of a recording moment (negative before fromMs).
  double Out(int64_t ms) const;

 private:
  double Squeezed(int64_t ms) const;  // recording time with the long waits shortened
  void AddWait(int64_t from, int64_t to);

  // A wait longer than the limit, and the time taken out of those before it.
  struct TLongWait {
    int64_t From = 0;
    int64_t To = 0;
    double CutBefore = 0;
  };
  std::vector<TLongWait> FLongWaits;
  bool FStarted = false;
  int64_t FLastStart = 0;
  int64_t FPauseLimitMs;
  double FSpeed;
  double FOrigin = 0;  // Squeezed(fromMs)
};

}  // namespace tvr
