/*
 * Spreads the reading of queued pictures over worker threads and gives the results back in push
 * order. Push appends a job, a thread in Work marks it taken and fills it in, and TakeFront
 * removes it from the front once done. One mutex guards this shared state, and one condition
 * variable wakes both workers and taker. The first engine error stays set, so TakeFront rethrows
 * it from then on.
 */
#include "text/OcrQueue.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace tvr::text {

TOcrQueue::TOcrQueue(TOcrEngine& own, int threads, std::function<bool()> stopAsked)
    : FStopAsked(std::move(stopAsked)), FLanguages(own.Languages()), FMostThreads(std::max(1, threads)) {
  std::lock_guard<std::mutex> hold(FLock);
  ++FIdle;
  // The thread holds own by reference, so the engine must outlive the queue.
  FThreads.emplace_back([this, &own] { Work(own); });
}

void TOcrQueue::WorkWithOwnEngine() {
  std::unique_ptr<TOcrEngine> engine;
  try {
    engine = std::make_unique<TOcrEngine>(FLanguages);
  } catch (...) {
    // Push counted this thread as idle when starting it, which is undone here; the error reaches
    // the caller through TakeFront.
    std::lock_guard<std::mutex> hold(FLock);
    --FIdle;
    if (!FFailure) FFailure = std::current_exception();
    FChanged.notify_all();
    return;
  }
  Work(*engine);
}

// Crops not yet taken are dropped; reads under way learn of FQuit through the stop function.
TOcrQueue::~TOcrQueue() {
  {
    std::lock_guard<std::mutex> hold(FLock);
    FQuit = true;
  }
  FChanged.notify_all();
  for (std::thread& t : FThreads) t.join();
}

uint64_t TOcrQueue::Push(QImage image, int lines) {
  std::lock_guard<std::mutex> hold(FLock);
  TJob job;
  job.Ticket = FNextTicket++;
  job.Image = std::move(image);
  job.Lines = lines;
  FJobs.push_back(std::move(job));
  // Crops piling up beyond the threads there: another is started, while
  // the cores allow. One or two waiting are soon read by the threads there.
  constexpr size_t kBacklog = 2;
  size_t untaken = 0;
  for (const TJob& j : FJobs) untaken += j.Taken ? 0 : 1;
  // With one busy thread and none idle, the third untaken crop starts another (3 > 0 + 2); that
  // one counts as idle while loading, so the next start needs four untaken.
  if (untaken > size_t(FIdle) + kBacklog && int(FThreads.size()) < FMostThreads) {
    try {
      FThreads.emplace_back([this] { WorkWithOwnEngine(); });
      ++FIdle;
    } catch (const std::system_error&) {
      // The threads there read it.
    }
  }
  FChanged.notify_all();
  return FJobs.back().Ticket;
}

size_t TOcrQueue::Waiting() const {
  std::lock_guard<std::mutex> hold(FLock);
  return FJobs.size();
}

bool TOcrQueue::TakeFront(bool wait, uint64_t& ticket, std::vector<TOcrLine>& lines, bool& stopped) {
  std::unique_lock<std::mutex> hold(FLock);
  if (wait) FChanged.wait(hold, [this] { return FFailure || FJobs.empty() || FJobs.front().Done; });
  if (FFailure) std::rethrow_exception(FFailure);
  if (FJobs.empty() || !FJobs.front().Done) return false;
  TJob& job = FJobs.front();
  ticket = job.Ticket;
  lines = std::move(job.Read);
  stopped = job.Stopped;
  FJobs.pop_front();
  return true;
}

void TOcrQueue::Work(TOcrEngine& engine) {
  const std::function<bool()> stop = [this] {
    {
      // Released before FStopAsked is called, so several threads may be inside the callback at
      // once.
      std::lock_guard<std::mutex> hold(FLock);
      if (FQuit) return true;
    }
    return FStopAsked && FStopAsked();
  };
  for (;;) {
    TJob* job = nullptr;
    {
      std::unique_lock<std::mutex> hold(FLock);
      FChanged.wait(hold, [&] {
        if (FQuit) return true;
        for (TJob& j : FJobs) {
          if (!j.Taken) return true;
        }
        return false;
      });
      if (FQuit) return;
      for (TJob& j : FJobs) {
        if (!j.Taken) {
          job = &j;
          break;
        }
      }
      job->Taken = true;
      --FIdle;
    }
    // The job stays in the deque (deque elements do not move when others
    // are added or the front is taken) until it is done and taken back.
    bool stopped = false;
    std::vector<TOcrLine> read;
    try {
      read = engine.Read(job->Image, job->Lines, stop, &stopped);
    } catch (...) {
      std::lock_guard<std::mutex> hold(FLock);
      if (!FFailure) FFailure = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> hold(FLock);
      job->Read = std::move(read);
      job->Stopped = stopped;
      // Once the lock is released after this, TakeFront may pop the job, so job is not touched
      // again.
      job->Done = true;
      ++FIdle;
    }
    FChanged.notify_all();
  }
}

}  // namespace tvr::text
