/*
 * Turns a picture source and GSM voice into timed records. Frames and voice chunks are first laid
 * out as events on one time axis and sorted. Each event is then written with a delay equal to the
 * distance to its successor, so start times need not be stored. The demo takes its length from the
 * amount of voice and gives the same length to the scene, so that the picture's timing fits the
 * recording.
 */
#include "demo/DemoRecording.h"

#include <QBuffer>
#include <algorithm>
#include <stdexcept>

#include "demo/DemoScene.h"
#include "demo/GsmEncode.h"

namespace tvr {
namespace {

constexpr int kBlocksPerVoiceRecord = 10;
// Eight samples make a millisecond at 8000 Hz, so 10 blocks of 320 samples last 400 ms.
constexpr int kVoiceRecordMs = kBlocksPerVoiceRecord * kGsmBlockSamples / 8;  // 400

std::vector<uint8_t> BmpBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "BMP")) throw std::runtime_error("Cannot encode a frame as BMP");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct TEvent {
  int TimeMs;
  bool Voice;
  std::size_t FirstBlock;  // voice only
};

}  // namespace

std::vector<std::vector<uint8_t>> WriteTimedRecording(const std::function<QImage(int timeMs)>& render,
                                                      const std::vector<uint8_t>& gsm, const TRecordingPlan& plan,
                                                      TTvrWriter& writer) {
  if (gsm.size() % kGsmBlockBytes != 0) throw std::invalid_argument("Voice must be whole GSM blocks");
  std::vector<TEvent> events;
  for (int t = 0; t < plan.DurationMs; t += plan.FrameIntervalMs) events.push_back({t, false, 0});
  const std::size_t blocks = gsm.size() / kGsmBlockBytes;
  for (std::size_t b = 0, r = 0; b < blocks; b += kBlocksPerVoiceRecord, ++r) {
    events.push_back({plan.VoiceStartMs + static_cast<int>(r) * kVoiceRecordMs, true, b});
  }
  // Frames before voice of the same moment, as a recorder grabs the screen
  // and then hands over the sound it collected meanwhile.
  std::stable_sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.TimeMs < b.TimeMs; });

  std::vector<std::vector<uint8_t>> frames;
  for (std::size_t e = 0; e < events.size(); ++e) {
    const TEvent& event = events[e];
    // The last event waits until the planned end. If voice starts after that end, its own time is
    // used instead, which gives a delay of 0 rather than a negative one.
    const int end = std::max(plan.DurationMs, event.TimeMs);
    const int32_t delay = (e + 1 < events.size() ? events[e + 1].TimeMs : end) - event.TimeMs;
    if (event.Voice) {
      // The last voice record may be short: 25 blocks are written as 10, 10 and 5.
      const std::size_t count = std::min<std::size_t>(kBlocksPerVoiceRecord, blocks - event.FirstBlock);
      const auto first = gsm.begin() + static_cast<std::ptrdiff_t>(event.FirstBlock * kGsmBlockBytes);
      writer.AddVoice(std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(count * kGsmBlockBytes)), delay);
      continue;
    }
    std::vector<uint8_t> bmp = BmpBytes(render(event.TimeMs));
    // The first frame has to be a key frame, as there is nothing to build on. Later ones fall only
    // on frame times that are multiples of the key interval: 4000 and 8000 with the default plan.
    if (frames.empty() || event.TimeMs % plan.KeyFrameIntervalMs == 0) {
      writer.AddKeyFrame(bmp, delay);
    } else {
      writer.AddDeltaFrame(frames.back(), bmp, delay);
    }
    // Kept both as the base of the next delta and for the caller. All pictures must encode to the
    // same number of bytes, or making the delta throws.
    frames.push_back(std::move(bmp));
  }
  return frames;
}

int DemoDurationMs(std::size_t voiceBytes) {
  const TRecordingPlan plan;
  const std::size_t blocks = voiceBytes / kGsmBlockBytes;
  const std::size_t records = (blocks + kBlocksPerVoiceRecord - 1) / kBlocksPerVoiceRecord;
  // For example, 14300 bytes are 220 blocks in 22 records, so the voice ends at 400 + 8800 ms and
  // the 600 ms rest makes 9800.
  const int voiceEnd = plan.VoiceStartMs + static_cast<int>(records) * kVoiceRecordMs + 600;
  const int duration = std::max(plan.DurationMs, voiceEnd);
  return (duration + plan.FrameIntervalMs - 1) / plan.FrameIntervalMs * plan.FrameIntervalMs;
}

void WriteDemo(const std::vector<uint8_t>& gsm, TTvrWriter& writer) {
  TRecordingPlan plan;
  plan.DurationMs = DemoDurationMs(gsm.size());
  const TDemoScene scene(QSize(1024, 768), plan.DurationMs);
  WriteTimedRecording([&](int timeMs) { return scene.Render(timeMs); }, gsm, plan, writer);
}

}  // namespace tvr
