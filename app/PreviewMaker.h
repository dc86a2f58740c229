#pragma once
// Small pictures of moments, for the seek bar's preview: made on a thread of
// their own from a seek engine of their own (its own file handle, index and
// checkpoints), so neither playback nor the window ever waits on them. Only
// the latest request counts: one asked for while the thread is busy replaces
// any still waiting, and the thread makes it next.
//
// Threads: Open and Ask from one thread (the window's); Ready is called on
// the maker's thread.

#include <QImage>
#include <QSize>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/SeekEngine.h"

namespace tvr {

struct TPreview {
  int64_t Ms = 0;       // the moment asked for
  uint64_t Ticket = 0;  // Ask's answer for that request
  QImage Picture;       // shrunk to fit the size asked for; null when there is none
};

class TPreviewMaker {
 public:
  using TReady = std::function<void(TPreview)>;
  explicit TPreviewMaker(TReady ready, TSeekOptions options = {});
  ~TPreviewMaker();
  TPreviewMaker(const TPreviewMaker&) = delete;
  TPreviewMaker& operator=(const TPreviewMaker&) = delete;

  // The recording previewed from now on (indexed on the maker's thread);
  // empty: none. Returns the last ticket given before it: answers up to that
  // one may still come, of the recording before.
  uint64_t Open(const std::string& fileName);
  // The picture at ms, no larger than most; returns the request's ticket.
  uint64_t Ask(int64_t ms, QSize most);
  // The engine's checkpoints so far (none before the recording is indexed).
  TCheckpointProgress Progress() const;

 private:
  void Run();
  TPreview Make(int64_t ms, QSize most, uint64_t ticket);

  const TReady FReady;
  const TSeekOptions FOptions;

  mutable std::mutex FLock;
  std::condition_variable FWake;
  // FLock owns these.
  std::string FFileName;
  bool FReopen = false;
  bool FAsked = false;
  int64_t FAskedMs = 0;
  QSize FAskedMost;
  uint64_t FTicket = 0;
  bool FStop = false;
  // Replaced under FLock by the maker's thread only, which uses it without
  // the lock; other threads read its progress under the lock.
  std::unique_ptr<TSeekEngine> FEngine;
  bool FOpened = false;  // FEngine made (or tried) for FFileName

  // The maker's thread only: the last picture made, kept for a request that
  // falls on the same frame.
  size_t FLastFrame = TStill::npos;
  QImage FLastPicture;
  QSize FLastMost;

  std::thread FThread;  // last: starts once everything above is made
};

}  // namespace tvr
