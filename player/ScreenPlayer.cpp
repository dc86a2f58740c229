#include "player/ScreenPlayer.h"

#include <chrono>
#include <exception>
#include <new>
#include <utility>

namespace tvr {

namespace {
// Bounds the worker to 200 frames a second when frames are queued, and what
// a call made during a decode waits to one decode.
constexpr std::chrono::milliseconds kBetweenFrames{5};
}  // namespace

TScreenPlayer::TScreenPlayer(TImageTarget& target, TFrameFailed failed)
    : FBitmap(target), FFailed(std::move(failed)), FThread([this] { Execute(); }) {}

TScreenPlayer::~TScreenPlayer() {
  Terminate();
  FThread.join();
  // The queue and the decoder go with the members.
}

void TScreenPlayer::AddFrame(const TRecordHeader& header, std::vector<uint8_t> payload, size_t record) {
  TQueuedFrame frame{header, std::move(payload), record};
  const auto bytes = int64_t(frame.Payload.size());
  std::unique_lock lock(FLock);
  // Only a running worker empties the queue: a paused one takes what it is
  // given, as it did before the pause.
  FRoom.wait(lock, [&] {
    return !FRunning || FTerminated || FQueue.empty() ||
           (FQueue.size() < kMaxQueuedFrames && FQueuedBytes + bytes <= kMaxQueuedBytes);
  });
  FQueuedBytes += bytes;
  FQueue.push_back(std::move(frame));
  lock.unlock();
  FWake.notify_all();
}

void TScreenPlayer::Start(TStartMode mode) {
  {
    std::lock_guard lock(FLock);
    if (mode == TStartMode::Restart) {
      FQueue.clear();
      FQueuedBytes = 0;
      FUnZip.Reset();
      FPicture.Reset();
      FAwaitKeyFrame = false;
    }
    FRunning = true;
  }
  FWake.notify_all();
}

void TScreenPlayer::Show(std::span<const uint8_t> bmp, bool cutShort) {
  {
    std::lock_guard lock(FLock);
    FQueue.clear();
    FQueuedBytes = 0;
    FAwaitKeyFrame = false;
    FUnZip.RestoreImage(bmp.data(), static_cast<int64_t>(bmp.size()), cutShort);
    FPicture.Reset();
    if (bmp.empty()) {
      FBitmap.Publish(QImage());
    } else {
      TBmpPicture::TUpdate update = ImageFromFrame();
      FBitmap.PublishChange(std::move(update.Image), update.Changed);
    }
  }
  FRoom.notify_all();
}

void TScreenPlayer::Pause() {
  {
    std::lock_guard lock(FLock);
    FRunning = false;
  }
  FRoom.notify_all();
}

void TScreenPlayer::Terminate() {
  {
    std::lock_guard lock(FLock);
    FTerminated = true;
  }
  FWake.notify_all();
  FRoom.notify_all();
}

int TScreenPlayer::PendingCount() const {
  std::lock_guard lock(FLock);
  return static_cast<int>(FQueue.size());
}

bool TScreenPlayer::DecodeNext() {
  std::lock_guard lock(FLock);
  return DecodeNextLocked();
}

void TScreenPlayer::Execute() {
  std::unique_lock lock(FLock);
  while (!FTerminated) {
    // Asleep until there is work: a still screen costs no passes. The lock is
    // free while waiting, so producers are never held up by it.
    FWake.wait(lock, [this] { return FTerminated || (FRunning && !FQueue.empty()); });
    if (FTerminated) break;
    DecodeNextLocked();
    // The lock is let go between two frames, so a call made during a decode
    // (Pause, Start, another frame) gets in before the next one starts.
    FWake.wait_for(lock, kBetweenFrames, [this] { return FTerminated; });
  }
}

bool TScreenPlayer::DecodeNextLocked() {
  if (FQueue.empty()) return false;
  // Taken out first: the frame is released however its decoding ends.
  const TQueuedFrame frame = std::move(FQueue.front());
  FQueue.pop_front();
  FQueuedBytes -= int64_t(frame.Payload.size());
  FRoom.notify_all();
  const int32_t kind = frame.Header.Kind;
  if (!IsFrameKind(kind)) return true;
  if (kind == rkDeltaFrame && FAwaitKeyFrame) return true;
  try {
    FUnZip.DecodeRecord(frame.Header, frame.Payload.data(), static_cast<int64_t>(frame.Payload.size()));
    TBmpPicture::TUpdate update = ImageFromFrame();
    FAwaitKeyFrame = false;
    FBitmap.PublishChange(std::move(update.Image), update.Changed);
  } catch (const std::exception& e) {
    // The picture keeps the last good image; the worker goes on and the next
    // key frame brings the picture back.
    FAwaitKeyFrame = true;
    FUnZip.Reset();
    FPicture.Reset();
    if (FFailed) FFailed(dynamic_cast<const std::bad_alloc*>(&e) ? "Not enough memory" : e.what(), frame.Record);
  }
  return true;
}

TBmpPicture::TUpdate TScreenPlayer::ImageFromFrame() {
  // Only the rows the frame changed are converted; the result is the same
  // picture a full LoadBmpImage of the bytes gives.
  return FPicture.Update(FUnZip);
}

}  // namespace tvr
