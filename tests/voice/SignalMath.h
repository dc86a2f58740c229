#pragma once
// Finds a reference sound inside a capture and says how alike they are.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tvr::test {

struct TSegmentMatch {
  std::size_t Start = 0;   // first reference sample of the segment
  std::ptrdiff_t Lag = 0;  // capture index of that sample
  double Correlation = 0;  // normalised, at that lag
  double LevelRatio = 0;   // rms of the capture there / rms of the reference
  std::size_t Exact = 0;   // samples equal to the bit
};

// The lag at which reference best lines up with captured (captured index of
// reference[0]), by FFT cross-correlation.
std::ptrdiff_t BestLag(const std::vector<int16_t>& captured, const std::vector<int16_t>& reference);

// Lines up each voiced segment (rms above minRms) of the reference with the
// capture on its own, searching lags near the last well-matched segment's,
// so that a gap in playback only moves the later segments.
std::vector<TSegmentMatch> MatchSegments(const std::vector<int16_t>& captured, const std::vector<int16_t>& reference,
                                         std::size_t segment, double minRms);

double Rms(const int16_t* samples, std::size_t count);

// What a capture says of a reference voice: its voiced 50 ms segments (rms
// of 300 and more), those heard (normalised correlation of 0.9 and more),
// whether the heard ones came in order, and the longest silence between
// heard segments against the longest between voiced ones in the reference.
struct TVoiceHeard {
  std::size_t Voiced = 0;
  std::size_t Heard = 0;
  bool InOrder = true;
  double LongestGapMs = 0;
  double OwnLongestGapMs = 0;
  bool LastHeard = false;  // the reference's last voiced segment
};
TVoiceHeard HearVoice(const std::vector<int16_t>& captured, const std::vector<int16_t>& reference);

}  // namespace tvr::test
