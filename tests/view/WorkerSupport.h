#pragma once
// Helpers for the worker tests: recordings built frame by frame with our
// writer, and a picture target that records what the worker publishes.

#include <QImage>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "core/TvrWriter.h"
#include "view/ScreenImage.h"
#include "view/TestPictures.h"

namespace tvr::test {

// Frames of one recording and the picture each should show.
class TRecordingBuilder {
 public:
  explicit TRecordingBuilder(QSize size = {32, 24}) : FSize(size) {}

  QImage Key(int seed);
  // A delta from the last picture (key or delta) to the picture of seed.
  QImage Delta(int seed);
  // A frame record carrying payload as given.
  void Raw(int32_t kind, const std::vector<uint8_t>& payload);
  // A delta whose script overwrites the first bytes of the image with text.
  void DeltaOverwritingStart(const std::vector<uint8_t>& text);

  std::vector<TFrameRecord> Records() const { return SplitRecords(FWriter.Bytes()); }

 private:
  QSize FSize;
  TTvrWriter FWriter;
  std::vector<uint8_t> FLast;  // BMP bytes of the last picture
};

// Waits for a condition that other threads bring about. The limit only keeps
// a broken build from hanging; passing never depends on it.
bool WaitUntil(const std::function<bool()>& condition);

class TCollectingTarget : public TImageTarget {
 public:
  // Runs on the worker inside the decode of the picture with this index
  // (0 for the first); set it before the worker runs.
  std::function<void(size_t index)> OnPublish;
  // When false, pictures are counted but not kept.
  bool Keep = true;

  void Publish(QImage image) override;
  bool WaitForCount(size_t count);
  size_t Count();
  std::vector<QImage> Images();

 private:
  std::mutex FLock;
  std::condition_variable FChanged;  // a picture arrived
  std::vector<QImage> FImages;       // guarded by FLock
  size_t FCount = 0;                 // guarded by FLock
};

}  // namespace tvr::test
