#include "app/PreviewMaker.h"

#include <exception>
#include <utility>

#include "image/BmpImage.h"
#include "view/AreaShrink.h"
#include "view/FrameFit.h"

namespace tvr {

TPreviewMaker::TPreviewMaker(TReady ready, TSeekOptions options)
    : FReady(std::move(ready)), FOptions(options), FThread([this] { Run(); }) {}

TPreviewMaker::~TPreviewMaker() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FWake.notify_one();
  FThread.join();
}

uint64_t TPreviewMaker::Open(const std::string& fileName) {
  uint64_t last = 0;
  {
    std::lock_guard lock(FLock);
    FFileName = fileName;
    FReopen = true;
    FAsked = false;
    last = FTicket;
  }
  FWake.notify_one();
  return last;
}

uint64_t TPreviewMaker::Ask(int64_t ms, QSize most) {
  uint64_t ticket = 0;
  {
    std::lock_guard lock(FLock);
    FAsked = true;
    FAskedMs = ms;
    FAskedMost = most;
    ticket = ++FTicket;
  }
  FWake.notify_one();
  return ticket;
}

TCheckpointProgress TPreviewMaker::Progress() const {
  std::lock_guard lock(FLock);
  return FEngine ? FEngine->Progress() : TCheckpointProgress{};
}

void TPreviewMaker::Run() {
  std::unique_lock lock(FLock);
  for (;;) {
    FWake.wait(lock, [this] { return FStop || FReopen || FAsked; });
    if (FStop) return;
    if (FReopen) {
      FReopen = false;
      FOpened = false;
      // The old engine stops its builder and closes its file outside the lock.
      std::unique_ptr<TSeekEngine> old = std::move(FEngine);
      lock.unlock();
      old.reset();
      FLastFrame = TStill::npos;
      FLastPicture = QImage();
      FLastMost = QSize();
      lock.lock();
      continue;
    }
    if (!FOpened) {
      // Opened at the first question, not with the recording: a recording
      // nobody previews is not decoded a second time (nor its largest
      // picture held twice more) beside the player's own engine.
      FOpened = true;
      const std::string fileName = FFileName;
      lock.unlock();
      std::unique_ptr<TSeekEngine> engine;
      if (!fileName.empty()) {
        try {
          engine = std::make_unique<TSeekEngine>(fileName, FOptions);
        } catch (const std::exception&) {
          // Not indexable: no previews, the time alone is shown.
        }
      }
      lock.lock();
      FEngine = std::move(engine);
      continue;
    }
    FAsked = false;
    const int64_t ms = FAskedMs;
    const QSize most = FAskedMost;
    const uint64_t ticket = FTicket;
    lock.unlock();
    TPreview preview = Make(ms, most, ticket);
    FReady(std::move(preview));
    lock.lock();
  }
}

TPreview TPreviewMaker::Make(int64_t ms, QSize most, uint64_t ticket) {
  TPreview preview{ms, ticket, QImage()};
  if (!FEngine) return preview;
  try {
    // A recording still being written: the moment may lie past the index.
    if (ms > FEngine->Timeline().DurationMs()) FEngine->Extend();
    TStill still = FEngine->PictureAt(ms);
    if (still.Frame != TStill::npos && still.Frame == FLastFrame && most == FLastMost) {
      preview.Picture = FLastPicture;
      return preview;
    }
    if (still.Bmp.empty()) return preview;
    const QImage picture = LoadBmpImage(still.Bmp.data(), still.Bmp.size(), still.CutShort);
    if (picture.isNull()) return preview;
    const QRect place = FrameResize(most.width(), most.height(), picture.width(), picture.height());
    preview.Picture = place.size() == picture.size() ? picture : AreaShrink(picture, place.size());
    FLastFrame = still.Frame;
    FLastPicture = preview.Picture;
    FLastMost = most;
  } catch (const std::exception&) {
    // The file shrank or cannot be read: no picture for this moment.
  }
  return preview;
}

}  // namespace tvr
