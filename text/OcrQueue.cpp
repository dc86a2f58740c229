#include "text/OcrQueue.h"

#include <utility>

namespace tvr::text {

TOcrQueue::TOcrQueue(TOcrEngine& own, int threads, std::function<bool()> stopAsked) : FStopAsked(std::move(stopAsked)) {
  for (int i = 1; i < threads; ++i) FMore.push_back(std::make_unique<TOcrEngine>(own.Languages()));
  FThreads.emplace_back([this, &own] { Work(own); });
  for (const auto& engine : FMore) FThreads.emplace_back([this, e = engine.get()] { Work(*e); });
}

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
      job->Done = true;
    }
    FChanged.notify_all();
  }
}

}  // namespace tvr::text
