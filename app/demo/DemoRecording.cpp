/*
 * Builds a recording from rendered scene frames and ready-made GSM voice. The length is worked out
 * first, because the scene and the last delay depend on it. Frames and voice records are then
 * listed as timed events, sorted into one sequence and handed to the writer, each with the delay
 * until the next. The BMP bytes of the previous frame are carried along as the base for delta
 * frames.
 */
#include "app/demo/DemoRecording.h"

#include <QBuffer>
#include <algorithm>
#include <stdexcept>

#include "app/demo/GsmEncode.h"

namespace tvr {
namespace {

constexpr int kBlocksPerVoiceRecord = 10;
// Eight samples make a millisecond at GSM's 8 kHz rate.
constexpr int kVoiceRecordMs = kBlocksPerVoiceRecord * kGsmBlockSamples / 8;  // 400

std::vector<uint8_t> BmpBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "BMP")) throw std::runtime_error("Cannot encode a demo frame as BMP");
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct TEvent {
  int TimeMs;
  bool Voice;
  std::size_t Index;  // frame number or first voice block
};

}  // namespace

int DemoDurationMs(std::size_t voiceBytes, const TDemoTiming& timing) {
  const std::size_t blocks = voiceBytes / kGsmBlockBytes;
  // Rounded up, so a partly filled last record counts as a full one: 25 blocks make 3 records.
  const std::size_t records = (blocks + kBlocksPerVoiceRecord - 1) / kBlocksPerVoiceRecord;
  const int voiceEnd = timing.VoiceStartMs + static_cast<int>(records) * kVoiceRecordMs + 600;
  const int duration = std::max(timing.MinDurationMs, voiceEnd);
  // Rounded up to whole frame intervals: 10200 ms at 250 ms a frame becomes 10250.
  return (duration + timing.FrameIntervalMs - 1) / timing.FrameIntervalMs * timing.FrameIntervalMs;
}

std::vector<uint8_t> WriteDemo(const std::vector<uint8_t>& gsm, TTvrWriter& writer, const TDemoTiming& timing) {
  if (gsm.size() % kGsmBlockBytes != 0) throw std::invalid_argument("Voice must be whole GSM blocks");
  const int duration = DemoDurationMs(gsm.size(), timing);
  const TDemoScene scene(QSize(1024, 768), duration);

  std::vector<TEvent> events;
  for (int t = 0, i = 0; t < duration; t += timing.FrameIntervalMs, ++i) {
    events.push_back({t, false, static_cast<std::size_t>(i)});
  }
  const std::size_t blocks = gsm.size() / kGsmBlockBytes;
  for (std::size_t b = 0, r = 0; b < blocks; b += kBlocksPerVoiceRecord, ++r) {
    events.push_back({timing.VoiceStartMs + static_cast<int>(r) * kVoiceRecordMs, true, b});
  }
  // Frames before voice of the same moment, as a recorder grabs the screen
  // and then hands over the sound it collected meanwhile.
  std::stable_sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.TimeMs < b.TimeMs; });

  std::vector<uint8_t> previous;
  for (std::size_t e = 0; e < events.size(); ++e) {
    const TEvent& event = events[e];
    // Events at the same moment get a delay of 0: with the default timing the frame at 400 ms has
    // 0, and the voice after it has 100. The last event waits until the end, so the delays add up
    // to the duration.
    const int next = e + 1 < events.size() ? events[e + 1].TimeMs : duration;
    const int32_t delay = next - event.TimeMs;
    if (event.Voice) {
      // The last record takes the blocks that are left, which may be fewer than ten.
      const std::size_t count = std::min<std::size_t>(kBlocksPerVoiceRecord, blocks - event.Index);
      const auto first = gsm.begin() + static_cast<std::ptrdiff_t>(event.Index * kGsmBlockBytes);
      writer.AddVoice(std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(count * kGsmBlockBytes)), delay);
      continue;
    }
    std::vector<uint8_t> bmp = BmpBytes(scene.Render(event.TimeMs));
    // The first frame has no base and must be a key frame. Later ones fall where a frame's time is
    // a multiple of the key interval: 4000 and 8000 ms by default.
    if (previous.empty() || event.TimeMs % timing.KeyFrameIntervalMs == 0) {
      writer.AddKeyFrame(bmp, delay);
    } else {
      writer.AddDeltaFrame(previous, bmp, delay);
    }
    // Updated after key and delta frames alike, while voice leaves it alone, so a delta is taken
    // against the frame just before it.
    previous = std::move(bmp);
  }
  return previous;
}

}  // namespace tvr
