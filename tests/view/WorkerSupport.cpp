/*
 * Builds recordings whose deltas chain from one picture to the next, and collects on the test's
 * thread what a worker publishes on its own. FLast carries the chain and FLock guards the
 * collected pictures and their count.
 */
#include "view/WorkerSupport.h"

#include <thread>

namespace tvr::test {

namespace {
constexpr std::chrono::seconds kSafetyLimit{30};
}

QImage TRecordingBuilder::Key(int seed) {
  const QImage picture = PatternImage(FSize.width(), FSize.height(), seed);
  FLast = BmpBytes(picture);
  FWriter.AddKeyFrame(FLast, 40);
  return picture;
}

QImage TRecordingBuilder::Delta(int seed) {
  const QImage picture = PatternImage(FSize.width(), FSize.height(), seed);
  std::vector<uint8_t> next = BmpBytes(picture);
  FWriter.AddDeltaFrame(FLast, next, 40);
  FLast = std::move(next);
  return picture;
}

// FLast stays as it was, so a later delta still builds on the picture before this record.
void TRecordingBuilder::Raw(int32_t kind, const std::vector<uint8_t>& payload) { FWriter.AddRaw(kind, 40, payload); }

void TRecordingBuilder::DeltaOverwritingStart(const std::vector<uint8_t>& text) {
  std::vector<uint8_t> next = FLast;
  // Needs an earlier picture at least as long as text, since next starts as a copy of FLast.
  std::copy(text.begin(), text.end(), next.begin());
  FWriter.AddDeltaFrame(FLast, next, 40);
  FLast = std::move(next);
}

bool WaitUntil(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + kSafetyLimit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void TCollectingTarget::Publish(QImage image) {
  size_t index = 0;
  {
    std::lock_guard lock(FLock);
    index = FCount++;
    if (Keep) FImages.push_back(std::move(image));
  }
  // Called with FLock released, so the hook may call Count or Images without deadlock; the picture
  // is already counted by then.
  if (OnPublish) OnPublish(index);
  FChanged.notify_all();
}

bool TCollectingTarget::WaitForCount(size_t count) {
  std::unique_lock lock(FLock);
  return FChanged.wait_for(lock, kSafetyLimit, [&] { return FCount >= count; });
}

size_t TCollectingTarget::Count() {
  std::lock_guard lock(FLock);
  return FCount;
}

std::vector<QImage> TCollectingTarget::Images() {
  std::lock_guard lock(FLock);
  return FImages;
}

}  // namespace tvr::test
