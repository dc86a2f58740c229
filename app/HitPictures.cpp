/*
 * Makes small pictures one at a time on a worker thread, in the order asked, and posts each to the
 * object's own thread. Requests wait in a queue under FMutex; the generation number taken with
 * each one tells whether its recording is still the current one when the result arrives.
 */
#include "app/HitPictures.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QMetaObject>
#include <memory>

#include "core/SeekEngine.h"
#include "image/BmpImage.h"

namespace tvr {

namespace {
constexpr int kWidth = 96;  // pixels across a hit's picture
}

THitPictures::THitPictures(QObject* parent) : QObject(parent), FWorker(&THitPictures::Run, this) {}

THitPictures::~THitPictures() {
  {
    const std::lock_guard lock(FMutex);
    // Set under the lock, so the worker cannot miss it between testing its condition and going to
    // sleep.
    FQuit = true;
  }
  FWake.notify_one();
  FWorker.join();
}

void THitPictures::SetRecording(const QString& fileName) {
  const std::lock_guard lock(FMutex);
  FFile = fileName.toStdString();
  FAsked.clear();
  ++FGeneration;
}

void THitPictures::Ask(int64_t ms) {
  {
    const std::lock_guard lock(FMutex);
    FAsked.push_back(ms);
  }
  FWake.notify_one();
}

void THitPictures::Run() {
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
  std::unique_ptr<TSeekEngine> engine;
  int engineGeneration = -1;
  for (;;) {
    int64_t ms = 0;
    int generation = 0;
    std::string file;
    {
      std::unique_lock lock(FMutex);
      FWake.wait(lock, [this] { return FQuit || !FAsked.empty(); });
      // Requests still queued are abandoned; the destructor waits only for the picture in hand.
      if (FQuit) return;
      ms = FAsked.front();
      FAsked.pop_front();
      generation = FGeneration;
      // Copied so that decoding runs unlocked and Ask need not wait for it.
      file = FFile;
    }
    QImage small;
    try {
      // One engine serves successive requests of a recording; -1 matches no generation, so the
      // first request, or one after a failure, opens the file.
      if (engineGeneration != generation) {
        engine.reset();
        engine = std::make_unique<TSeekEngine>(file, TSeekOptions{.BuildCheckpoints = false});
        engineGeneration = generation;
      }
      const TStill still = engine->PictureAt(ms);
      if (!still.Bmp.empty()) {
        const QImage picture = LoadBmpImage(still.Bmp.data(), still.Bmp.size(), still.CutShort);
        if (!picture.isNull()) small = picture.scaledToWidth(kWidth, Qt::SmoothTransformation);
      }
    } catch (const std::exception&) {
      // No picture for this one: the hit is listed without it.
      engine.reset();
      engineGeneration = -1;
    }
    // Reached after a failure too, with a null picture.
    QMetaObject::invokeMethod(
        this,
        [this, ms, generation, small] {
          {
            const std::lock_guard lock(FMutex);
            if (generation != FGeneration) return;
          }
          emit Ready(ms, small);
        },
        Qt::QueuedConnection);
  }
}

}  // namespace tvr
