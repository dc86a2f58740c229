#pragma once
// Crops read on several threads at once, one OCR engine each (an engine is
// not safe to share): the walk queues each crop and goes on decoding, and
// takes the readings back in the order it queued them, so lines are handed
// on as a single engine would hand them on.

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "text/OcrEngine.h"

namespace tvr::text {

class TOcrQueue {
 public:
  // own: the caller's engine, used by the first thread; up to threads - 1
  // more threads, each with an engine made with its languages, are started
  // when crops pile up while every thread is busy: an engine costs a
  // quarter of a second to load, more than a typing session's crops take to
  // read on one. stopAsked, when given, is asked while each crop is read
  // (the reads under way are abandoned).
  TOcrQueue(TOcrEngine& own, int threads, std::function<bool()> stopAsked);
  ~TOcrQueue();
  TOcrQueue(const TOcrQueue&) = delete;
  TOcrQueue& operator=(const TOcrQueue&) = delete;

  // Queues a crop; its reading comes back with ticket, the number of crops
  // queued before it.
  uint64_t Push(QImage image, int lines);
  // Crops queued and not yet taken back.
  size_t Waiting() const;
  // The oldest crop's reading once it is read (waiting for it when wait),
  // false when it is not read yet or none waits. stopped: its read was
  // abandoned for a stop.
  bool TakeFront(bool wait, uint64_t& ticket, std::vector<TOcrLine>& lines, bool& stopped);

 private:
  struct TJob {
    uint64_t Ticket = 0;
    QImage Image;
    int Lines = 0;
    bool Taken = false, Done = false, Stopped = false;
    std::vector<TOcrLine> Read;
  };
  void Work(TOcrEngine& engine);

  std::function<bool()> FStopAsked;
  void WorkWithOwnEngine();  // a thread beyond the first: makes its engine, then works
  const std::string FLanguages;
  const int FMostThreads;
  mutable std::mutex FLock;  // owns FJobs, FNextTicket, FQuit, FIdle, FThreads
  int FIdle = 0;             // threads waiting for a crop (or loading their engine)
  std::condition_variable FChanged;
  std::deque<TJob> FJobs;  // in ticket order
  uint64_t FNextTicket = 0;
  bool FQuit = false;
  std::exception_ptr FFailure;        // an engine's error, rethrown to the walk (FLock)
  std::vector<std::thread> FThreads;  // FLock to add; joined by the destructor
};

}  // namespace tvr::text
