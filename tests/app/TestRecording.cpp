/*
 * Turns a frame index into a colour, paints that colour as a picture, and writes a run of such
 * pictures, with an optional GSM tone, to a file. The reverse lookup searches the same colour
 * formula, so painting and recognition change together.
 */
#include "TestRecording.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "demo/DemoRecording.h"
#include "demo/GsmEncode.h"
#include "image/BmpImage.h"

namespace tvr::test {

// 47 shares no factor with 360, so hues repeat only after 360 frames; index 10 gives hue 110 and
// brightness 220.
QColor FrameColour(int index) { return QColor::fromHsv((index * 47) % 360, 255, 90 + (index * 29) % 160); }

int FrameNumberOf(QColor colour) {
  int best = -1;
  int bestDistance = INT32_MAX;
  // Only 0 to 199 can be returned, even for longer recordings.
  for (int i = 0; i < 200; ++i) {
    const QColor c = FrameColour(i);
    const int d =
        std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue());
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

QImage NumberedFrame(QSize size, int index) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(FrameColour(index));
  QPainter p(&image);
  p.setPen(Qt::white);
  // The outline pen reaches one pixel past the given size, hence the minus one.
  p.drawRect(0, 0, size.width() - 1, size.height() - 1);
  p.fillRect(8, 8, 24, 16, QColor(20, 20, 60));
  return image;
}

std::vector<QImage> WriteNumberedRecording(const QString& fileName, const TRecordingShape& shape) {
  TRecordingPlan plan;
  plan.DurationMs = shape.Frames * shape.FrameMs;
  plan.FrameIntervalMs = shape.FrameMs;
  // "Only the first" is a huge count: past the int range it still is.
  plan.KeyFrameIntervalMs = static_cast<int>(
      std::min<int64_t>(int64_t(shape.KeyFrameEvery) * shape.FrameMs, std::numeric_limits<int>::max()));
  plan.VoiceStartMs = 0;
  std::vector<uint8_t> gsm;
  if (shape.ToneHz > 0) {
    // Eight samples per millisecond make 8000 Hz: 4000 ms needs 32000.
    std::vector<int16_t> samples(static_cast<size_t>(plan.DurationMs) * 8);
    for (size_t i = 0; i < samples.size(); ++i) {
      samples[i] =
          static_cast<int16_t>(kToneAmplitude * std::sin(2 * std::numbers::pi * shape.ToneHz * double(i) / 8000));
    }
    gsm = EncodeGsm610(samples);
  }
  TTvrWriter writer;
  // Whole division maps time to index: 500 ms at 250 ms per frame is frame 2.
  const auto bmps = WriteTimedRecording([&](int timeMs) { return NumberedFrame(shape.Size, timeMs / shape.FrameMs); },
                                        gsm, plan, writer);
  writer.SaveToFile(fileName.toStdString());
  std::vector<QImage> pictures;
  for (const auto& bmp : bmps) pictures.push_back(LoadBmpImage(bmp.data(), bmp.size()));
  return pictures;
}

}  // namespace tvr::test
