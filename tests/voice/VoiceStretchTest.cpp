// TVoiceStretch: at every speed the player offers, the voice keeps its pitch
// and its length is the input's divided by the speed; speed 1 is the input
// itself; a speed change mid-stream and a reset keep the stream whole.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "voicedec/VoiceStretch.h"

namespace tvr {
namespace {

constexpr int kRate = 8000;
constexpr std::size_t kSlice = 160;  // 20 ms, as the player feeds it

std::vector<int16_t> Tone(std::size_t count, double hz) {
  std::vector<int16_t> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<int16_t>(std::lrint(12000 * std::sin(2 * M_PI * hz * static_cast<double>(i) / kRate)));
  }
  return out;
}

// The strongest frequency of the middle of samples, in 2 Hz steps.
double Dominant(const std::vector<int16_t>& samples) {
  const std::size_t n = std::min<std::size_t>(2048, samples.size() / 2);
  const std::size_t from = samples.size() / 2 - n / 2;
  double bestHz = 0, best = -1;
  for (double hz = 100; hz <= 2000; hz += 2) {
    double re = 0, im = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
      const double phase = 2 * M_PI * hz * static_cast<double>(i) / kRate;
      re += w * samples[from + i] * std::cos(phase);
      im += w * samples[from + i] * std::sin(phase);
    }
    if (re * re + im * im > best) best = re * re + im * im, bestHz = hz;
  }
  return bestHz;
}

std::vector<int16_t> Stretch(TVoiceStretch& stretch, const std::vector<int16_t>& in) {
  std::vector<int16_t> out;
  for (std::size_t at = 0; at < in.size(); at += kSlice) {
    stretch.Push(in.data() + at, std::min(kSlice, in.size() - at), out);
  }
  stretch.Flush(out);
  return out;
}

class VoiceStretchSpeed : public ::testing::TestWithParam<double> {};

TEST_P(VoiceStretchSpeed, KeepsPitchAndScalesLength) {
  const double speed = GetParam();
  const double hz = 440;
  const std::vector<int16_t> in = Tone(4 * kRate, hz);
  TVoiceStretch stretch(kRate, speed);
  const std::vector<int16_t> out = Stretch(stretch, in);
  const double expected = static_cast<double>(in.size()) / speed;
  EXPECT_NEAR(static_cast<double>(out.size()), expected, expected * 0.03) << "speed " << speed;
  EXPECT_NEAR(Dominant(out), hz, hz * 0.05) << "speed " << speed;
}

INSTANTIATE_TEST_SUITE_P(Speeds, VoiceStretchSpeed, ::testing::Values(0.25, 0.5, 1.0, 2.0, 4.0));

TEST(VoiceStretch, SpeedOnePassesSamplesThroughAtOnce) {
  const std::vector<int16_t> in = Tone(kRate, 300);
  TVoiceStretch stretch(kRate, 1.0);
  std::vector<int16_t> out;
  stretch.Push(in.data(), kSlice, out);
  EXPECT_EQ(out, std::vector<int16_t>(in.begin(), in.begin() + kSlice));  // no latency
  stretch.Push(in.data() + kSlice, in.size() - kSlice, out);
  stretch.Flush(out);
  EXPECT_EQ(out, in);
}

TEST(VoiceStretch, ClampsTheSpeed) {
  EXPECT_EQ(TVoiceStretch(kRate, 0.01).Speed(), 0.25);
  EXPECT_EQ(TVoiceStretch(kRate, 100).Speed(), 4.0);
  EXPECT_EQ(TVoiceStretch(kRate, std::nan("")).Speed(), 1.0);
  TVoiceStretch stretch(kRate, 1);
  stretch.SetSpeed(8);
  EXPECT_EQ(stretch.Speed(), 4.0);
}

TEST(VoiceStretch, SpeedChangesMidStreamKeepTheLength) {
  // 2 s at 2x, 2 s at 0.5x (other number of filter stages: 0.25), 2 s at 1,
  // 2 s at 1.5: every part comes out, each at its own speed.
  const std::vector<int16_t> in = Tone(2 * kRate, 440);
  TVoiceStretch stretch(kRate, 2.0);
  std::vector<int16_t> out;
  double expected = 0;
  for (const double speed : {2.0, 0.25, 1.0, 1.5, 0.5}) {
    stretch.SetSpeed(speed);
    for (std::size_t at = 0; at < in.size(); at += kSlice) stretch.Push(in.data() + at, kSlice, out);
    expected += static_cast<double>(in.size()) / speed;
  }
  stretch.Flush(out);
  EXPECT_NEAR(static_cast<double>(out.size()), expected, expected * 0.03);
  EXPECT_NEAR(Dominant(std::vector<int16_t>(out.end() - 3 * kRate, out.end())), 440, 22);
}

TEST(VoiceStretch, ResetDropsWhatIsHeld) {
  const std::vector<int16_t> in = Tone(kRate, 440);
  TVoiceStretch stretch(kRate, 0.5);
  std::vector<int16_t> out;
  stretch.Push(in.data(), in.size(), out);
  stretch.Reset();
  std::vector<int16_t> rest;
  stretch.Flush(rest);
  EXPECT_TRUE(rest.empty());
  // And it goes on as new.
  std::vector<int16_t> again = Stretch(stretch, in);
  EXPECT_NEAR(static_cast<double>(again.size()), 2.0 * kRate, 2.0 * kRate * 0.03);
}

}  // namespace
}  // namespace tvr
