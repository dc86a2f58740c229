#include "voice/SignalMath.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>

namespace tvr::test {

namespace {

using TComplex = std::complex<double>;

void Fft(std::vector<TComplex>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const double angle = 2 * std::numbers::pi / double(length) * (inverse ? 1 : -1);
    const TComplex step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += length) {
      TComplex w(1);
      for (std::size_t k = 0; k < length / 2; ++k) {
        const TComplex u = a[i + k];
        const TComplex v = a[i + k + length / 2] * w;
        a[i + k] = u + v;
        a[i + k + length / 2] = u - v;
        w *= step;
      }
    }
  }
}

double Correlation(const int16_t* a, const int16_t* b, std::size_t count) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < count; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace

double Rms(const int16_t* samples, std::size_t count) {
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += double(samples[i]) * samples[i];
  return count ? std::sqrt(sum / double(count)) : 0;
}

std::ptrdiff_t BestLag(const std::vector<int16_t>& captured, const std::vector<int16_t>& reference) {
  std::size_t n = 1;
  while (n < captured.size() + reference.size()) n <<= 1;
  std::vector<TComplex> c(n), r(n);
  for (std::size_t i = 0; i < captured.size(); ++i) c[i] = captured[i];
  for (std::size_t i = 0; i < reference.size(); ++i) r[i] = reference[i];
  Fft(c, false);
  Fft(r, false);
  for (std::size_t i = 0; i < n; ++i) c[i] *= std::conj(r[i]);
  Fft(c, true);
  // Index k holds the sum of captured[k + i] * reference[i] (k wraps round
  // for negative lags).
  std::size_t best = 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (c[k].real() > c[best].real()) best = k;
  }
  return best < n / 2 ? std::ptrdiff_t(best) : std::ptrdiff_t(best) - std::ptrdiff_t(n);
}

std::vector<TSegmentMatch> MatchSegments(const std::vector<int16_t>& captured, const std::vector<int16_t>& reference,
                                         std::size_t segment, double minRms) {
  std::vector<TSegmentMatch> matches;
  // The search starts where the voice's first seconds line up: playback
  // held up on the way (a stalled program) moves the later voice, so the
  // whole reference would line up where its end was heard, too far from its
  // start for the search below to come back.
  std::size_t head = 0;
  while (head + segment <= reference.size() && Rms(reference.data() + head, segment) < minRms) head += segment;
  const std::vector<int16_t> opening(reference.begin(),
                                     reference.begin() + std::ptrdiff_t(std::min(reference.size(), head + 16000)));
  std::ptrdiff_t lag = BestLag(captured, opening);
  // How far a gap in playback, or sound the sink skipped after one, may
  // move a segment against the one before it.
  const std::ptrdiff_t maxDelay = 4000, maxAdvance = 2000;
  for (std::size_t start = 0; start + segment <= reference.size(); start += segment) {
    const int16_t* ref = reference.data() + start;
    if (Rms(ref, segment) < minRms) continue;
    TSegmentMatch best;
    best.Start = start;
    best.Correlation = -2;
    for (std::ptrdiff_t at = lag + std::ptrdiff_t(start) - maxAdvance; at <= lag + std::ptrdiff_t(start) + maxDelay;
         ++at) {
      if (at < 0 || std::size_t(at) + segment > captured.size()) continue;
      const double correlation = Correlation(captured.data() + at, ref, segment);
      if (correlation > best.Correlation) {
        best.Correlation = correlation;
        best.Lag = at;
      }
    }
    if (best.Correlation < -1) {
      best.Correlation = 0;
      matches.push_back(best);
      continue;
    }
    const int16_t* cap = captured.data() + best.Lag;
    best.LevelRatio = Rms(cap, segment) / Rms(ref, segment);
    for (std::size_t i = 0; i < segment; ++i) best.Exact += cap[i] == ref[i];
    // Only a segment that was surely found moves the search: a poor match
    // lands anywhere, and the segments after it would be looked for there.
    if (best.Correlation >= 0.9) lag = best.Lag - std::ptrdiff_t(start);
    matches.push_back(best);
  }
  return matches;
}

TVoiceHeard HearVoice(const std::vector<int16_t>& captured, const std::vector<int16_t>& reference) {
  constexpr std::size_t segment = 400;
  const std::vector<TSegmentMatch> matches = MatchSegments(captured, reference, segment, 300);
  TVoiceHeard heard;
  heard.Voiced = matches.size();
  const TSegmentMatch* previous = nullptr;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) {
      heard.OwnLongestGapMs = std::max(heard.OwnLongestGapMs,
                                       (double(matches[i].Start) - double(matches[i - 1].Start) - double(segment)) / 8);
    }
    if (matches[i].Correlation < 0.9) continue;
    ++heard.Heard;
    if (previous) {
      if (matches[i].Lag <= previous->Lag) {
        heard.InOrder = false;
        std::printf("out of order: segment at %zu heard at %td (%.2f), the one at %zu at %td (%.2f)\n",
                    matches[i].Start, matches[i].Lag, matches[i].Correlation, previous->Start, previous->Lag,
                    previous->Correlation);
      }
      heard.LongestGapMs = std::max(heard.LongestGapMs, (double(matches[i].Lag - previous->Lag) - double(segment)) / 8);
    }
    previous = &matches[i];
  }
  heard.LastHeard = !matches.empty() && matches.back().Correlation >= 0.9;
  std::printf("%zu voiced segments, %zu heard, in order %d, longest gap %.0f ms (the reference's own %.0f ms)\n",
              heard.Voiced, heard.Heard, int(heard.InOrder), heard.LongestGapMs, heard.OwnLongestGapMs);
  return heard;
}

}  // namespace tvr::test
