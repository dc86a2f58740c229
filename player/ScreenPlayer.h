#pragma once
// The decoding worker: a thread of its own that takes queued frame records in
// order, decodes them and publishes each resulting picture, so that the
// playback loop on the window thread only reads records and keeps time.

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "image/BmpPicture.h"
#include "core/DesktopUnZip.h"
#include "core/TvrFormat.h"
#include "image/ImageTarget.h"

namespace tvr {

enum class TStartMode {
  // Playback goes on with the same recording: the current image is kept and
  // frames still queued decode first, in order, on top of it.
  Resume,
  // Playback starts over from the first record, or another recording was
  // opened: queued frames are dropped and the decoder's image is emptied.
  Restart,
};

// Told, on the worker thread, that a frame failed to decode: why, and the
// frame's record index as it was queued.
using TFrameFailed = std::function<void(const std::string& why, size_t record)>;

class TScreenPlayer {
 public:
  static constexpr size_t kMaxQueuedFrames = 256;
  static constexpr int64_t kMaxQueuedBytes = int64_t(64) << 20;

  // Starts the thread at once, running: it sleeps until a frame is queued
  // (or it is started, or terminated). target receives every decoded
  // picture and must outlive the worker; failed, when given, hears of every
  // frame that fails (it must not call the worker back).
  explicit TScreenPlayer(TImageTarget& target, TFrameFailed failed = {});
  // Terminates, waits for the thread and releases every queued frame.
  ~TScreenPlayer();

  TScreenPlayer(const TScreenPlayer&) = delete;
  TScreenPlayer& operator=(const TScreenPlayer&) = delete;

  // Queues a frame record; payload is its Size bytes, and the queue owns it
  // from now on; record is its index, for failed. Waits while a frame is being decoded, and while the worker
  // runs with a full queue (kMaxQueuedFrames or kMaxQueuedBytes), so a file
  // of countless tiny frames cannot run ahead of the pictures.
  void AddFrame(const TRecordHeader& header, std::vector<uint8_t> payload, size_t record = 0);
  // Puts the worker in the running state (however many Pause calls came
  // before); waits while a frame is being decoded.
  void Start(TStartMode mode);
  // Puts the worker in the paused state. A decode in hand finishes first:
  // when Pause returns, no further frame is decoded until the next Start.
  void Pause();
  // Drops the queued frames and makes bmp (BMP bytes; empty: no picture) the
  // image the next frames build on, and publishes it. Waits while a frame is
  // being decoded. bmp is copied once, into the decoder, before Show returns:
  // it may be lent.
  void Show(std::span<const uint8_t> bmp, bool cutShort);
  // Asks the thread to end after its current pass.
  void Terminate();

  // Number of whole frames queued.
  int PendingCount() const;
  // Decodes the oldest queued frame, if any, and publishes the picture.
  // Returns whether a frame was taken. The worker calls it once per pass.
  bool DecodeNext();

 private:
  struct TQueuedFrame {
    TRecordHeader Header;
    std::vector<uint8_t> Payload;
    size_t Record = 0;
  };

  void Execute();  // the thread's body
  bool DecodeNextLocked();
  // The decoder's current image as a picture to show, and the pixels that
  // changed since the last one. Throws EBmpError when the bytes are not a BMP
  // file.
  TBmpPicture::TUpdate ImageFromFrame();

  TImageTarget& FBitmap;       // set once before the thread starts
  const TFrameFailed FFailed;  // set once before the thread starts

  // FLock guards every field below it and is held for the whole decoding of
  // one frame, so producers wait at most one decode.
  mutable std::mutex FLock;
  std::condition_variable FWake;    // a frame queued, running, or terminate requested
  std::condition_variable FRoom;    // a frame left the queue, or the worker stopped running
  std::deque<TQueuedFrame> FQueue;  // guarded by FLock
  int64_t FQueuedBytes = 0;         // guarded by FLock: payload bytes in FQueue
  TDesktopUnZip FUnZip;             // guarded by FLock
  TBmpPicture FPicture;             // guarded by FLock; follows FUnZip's image
  bool FRunning = true;             // guarded by FLock
  bool FTerminated = false;         // guarded by FLock
  // A frame failed: delta frames are dropped until the next key frame,
  // because they would build on an image that is not the recorded one.
  bool FAwaitKeyFrame = false;  // guarded by FLock

  std::thread FThread;  // last: starts once everything above exists
};

}  // namespace tvr
