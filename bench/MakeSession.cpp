// Makes the benchmark session recording from screenshots taken one after the
// other (BMP files), one frame every FRAME_MS, a key frame every KEY_EVERY
// frames and delta frames between, with voice records of ten GSM blocks
// (400 ms) interleaved in time order when a speech file is given.
//   tvr-bench-make-session OUT.tvr FRAME_MS KEY_EVERY SPEECH.raw|- SHOT.bmp...
// SPEECH.raw: 8000 Hz mono signed 16-bit little-endian.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "demo/GsmEncode.h"
#include "core/TvrWriter.h"
#include "core/LittleEndian.h"

namespace {

constexpr int kBlocksPerVoiceRecord = 10;
constexpr int kVoiceRecordMs = 400;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TEvent {
  int TimeMs;
  bool Voice;
  size_t Index;  // frame number, or first GSM block
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s OUT.tvr FRAME_MS KEY_EVERY SPEECH.raw|- SHOT.bmp...\n", argv[0]);
    return 2;
  }
  try {
    const std::string out = argv[1];
    const int frameMs = std::atoi(argv[2]);
    const int keyEvery = std::atoi(argv[3]);
    const std::string speech = argv[4];
    const std::vector<std::string> shots(argv + 5, argv + argc);
    if (frameMs <= 0 || keyEvery <= 0) throw std::invalid_argument("FRAME_MS and KEY_EVERY must be positive");

    std::vector<uint8_t> gsm;
    if (speech != "-") {
      const std::vector<uint8_t> raw = ReadAll(speech);
      std::vector<int16_t> samples(raw.size() / 2);
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = tvr::ReadLESigned16(raw.data() + 2 * i);
      gsm = tvr::EncodeGsm610(samples);
    }

    const int durationMs = static_cast<int>(shots.size()) * frameMs;
    std::vector<TEvent> events;
    for (size_t i = 0; i < shots.size(); ++i) events.push_back({static_cast<int>(i) * frameMs, false, i});
    const size_t blocks = gsm.size() / tvr::kGsmBlockBytes;
    for (size_t b = 0, r = 0; b < blocks; b += kBlocksPerVoiceRecord, ++r) {
      const int at = kVoiceRecordMs + static_cast<int>(r) * kVoiceRecordMs;
      if (at < durationMs) events.push_back({at, true, b});
    }
    // A recorder grabs the screen first, then hands over the sound of the
    // same moment.
    std::stable_sort(events.begin(), events.end(),
                     [](const TEvent& a, const TEvent& b) { return a.TimeMs < b.TimeMs; });

    tvr::TTvrWriter writer;
    std::vector<uint8_t> previous;
    for (size_t e = 0; e < events.size(); ++e) {
      const TEvent& event = events[e];
      const int32_t delay = (e + 1 < events.size() ? events[e + 1].TimeMs : durationMs) - event.TimeMs;
      if (event.Voice) {
        const size_t count = std::min<size_t>(kBlocksPerVoiceRecord, blocks - event.Index);
        const auto first = gsm.begin() + static_cast<std::ptrdiff_t>(event.Index * tvr::kGsmBlockBytes);
        writer.AddVoice(std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(count * tvr::kGsmBlockBytes)),
                        delay);
        continue;
      }
      std::vector<uint8_t> bmp = ReadAll(shots[event.Index]);
      if (previous.empty() || event.Index % keyEvery == 0 || previous.size() != bmp.size()) {
        writer.AddKeyFrame(bmp, delay);
      } else {
        writer.AddDeltaFrame(previous, bmp, delay);
      }
      previous = std::move(bmp);
    }
    writer.SaveToFile(out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvr-bench-make-session: %s\n", e.what());
    return 1;
  }
  return 0;
}
