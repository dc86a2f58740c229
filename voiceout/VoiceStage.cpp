#include "voiceout/VoiceStage.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "voicedec/VoiceStretch.h"

namespace tvr {

namespace {
constexpr int kVoiceRate = 8000;
}

TVoiceStage::TVoiceStage(const TWaveFormat& format) : FDecoder(format) {
  try {
    FStretch = std::make_unique<TVoiceStretch>(kVoiceRate, 1.0);
  } catch (const std::exception&) {
  }
}

TVoiceStage::~TVoiceStage() = default;

const std::vector<int16_t>& TVoiceStage::Process(const uint8_t* data, std::size_t size, double speed,
                                                 int64_t& dropNext) {
  FSamples.clear();
  FDecoder.Decode(data, size, FSamples);
  if (dropNext > 0) {
    const auto dropped = static_cast<std::ptrdiff_t>(std::min<int64_t>(dropNext, int64_t(FSamples.size())));
    FSamples.erase(FSamples.begin(), FSamples.begin() + dropped);
    dropNext -= dropped;
  }
  if (!FStretch) return FSamples;
  // At speed 1 the stage passes the samples straight through.
  FStretch->SetSpeed(speed);
  FStretched.clear();
  try {
    FStretch->Push(FSamples.data(), FSamples.size(), FStretched);
    // Each buffer comes out whole: nothing of it waits inside the stage for
    // voice that may never come (the last record), and the voice keeps time
    // with the pictures.
    if (speed != 1.0) {
      FStretch->Flush(FStretched);
      // What a flush gives comes out a few milliseconds longer than the
      // buffer at its speed: cut to its length, the voice keeps time with
      // the pictures however many buffers there are.
      FLengthOwed += double(FSamples.size()) / speed;
      const auto length = static_cast<std::size_t>(std::max(0.0, std::floor(FLengthOwed)));
      if (FStretched.size() > length) FStretched.resize(length);
      FLengthOwed -= double(FStretched.size());
    } else {
      FLengthOwed = 0;
    }
    return FStretched;
  } catch (const std::exception&) {
    FStretch.reset();
    return FSamples;
  }
}

void TVoiceStage::Reset() {
  FLengthOwed = 0;
  if (FStretch) FStretch->Reset();
}

}  // namespace tvr
