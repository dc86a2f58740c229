/*
 * Turns the paths a caller names into a list of recordings and gets a text index for each on a
 * small pool of threads. Workers claim files from a shared atomic counter and write only to the
 * result slot of the file they claimed, so slots need no lock; the mutex covers the totals and the
 * callbacks. A job looks for a current index first, unless a rebuild is asked for, and runs the
 * reader only when it has none. A failed recording leaves its message in its result, while an
 * engine that cannot start ends the queue and is thrown once the threads have finished.
 */
#include "text/IndexJobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/RecordingRule.h"
#include "core/SystemMemory.h"
#include "text/OcrEngine.h"

namespace tvr::text {
namespace {

// The extension counts in any letter case, so A.TVR is found too. The lambda takes an unsigned
// char because tolower is undefined for negative values other than EOF.
bool IsRecordingName(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".tvr";
}

}  // namespace

// Limits are applied in turn, and one replaces the reason only when it is strictly lower than the
// count so far. Asked for 8 with 6 recordings, 4 cores and 130 MB available: 6 with no reason,
// then 4 for the cores, then 130 / 64 = 2 for the memory. The result is at least 1, even for no
// recordings.
int JobsAllowed(int asked, size_t recordings, std::string* why) {
  int jobs = std::max(1, asked);
  std::string reason;
  auto lower = [&](int to, const std::string& because) {
    if (to >= jobs) return;
    jobs = std::max(1, to);
    reason = because;
  };
  // Fewer recordings than jobs is nothing to tell.
  lower(static_cast<int>(std::min<size_t>(recordings, 1 << 20)), "");
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  lower(cores, std::to_string(cores) + " cores");
  // A negative figure skips this limit. The cap of 1 << 20 keeps the quotient within an int.
  if (const int64_t available = MemoryAvailableBytes(); available >= 0) {
    lower(
        static_cast<int>(std::min<int64_t>(available / kJobBytes, 1 << 20)),
        std::to_string(available >> 20) + " MB of memory available, " + std::to_string(kJobBytes >> 20) + " MB a job");
  }
  if (why) *why = reason;
  return jobs;
}

std::vector<std::string> RecordingFiles(const std::vector<std::string>& paths) {
  std::vector<std::string> files;
  for (const std::string& path : paths) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      std::vector<std::string> found;
      for (auto it = std::filesystem::recursive_directory_iterator(
               path, std::filesystem::directory_options::skip_permission_denied, error);
           !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        // An entry whose type cannot be read is only passed over: increment overwrites error
        // before the loop tests it again.
        if (it->is_regular_file(error) && IsRecordingName(it->path())) found.push_back(it->path().string());
      }
      if (error) throw std::runtime_error(path + ": " + error.message());
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else if (std::filesystem::exists(path, error)) {
      // A file named outright is taken whatever its extension, and one named twice is listed
      // twice.
      files.push_back(path);
    } else {
      throw std::runtime_error(path + ": no such file or folder");
    }
  }
  return files;
}

std::vector<TJobResult> IndexRecordings(const std::vector<std::string>& files, const TJobOptions& options,
                                        const TJobCallbacks& callbacks) {
  std::vector<TJobResult> results(files.size());
  const TIndexStore store(options.CacheFolder);

  // Progress is counted in bytes of the recordings, so long ones weigh more.
  std::vector<int64_t> sizes(files.size(), 0);
  int64_t totalBytes = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    std::error_code error;
    const auto size = std::filesystem::file_size(files[i], error);
    // A size that cannot be had counts as 0: the job still runs but weighs nothing in the
    // progress.
    sizes[i] = error ? 0 : static_cast<int64_t>(size);
    totalBytes += sizes[i];
  }

  std::mutex lock;  // owns the callbacks' calls, doneBytes, mediaDone, firstFatal
  int64_t doneBytes = 0, mediaDone = 0;
  std::string firstFatal;
  std::atomic<size_t> next{0};

  auto worker = [&]() {
    std::unique_ptr<TOcrEngine> engine;  // this thread's; made when first needed
    for (;;) {
      const size_t i = next++;
      if (i >= files.size()) return;
      TJobResult& result = results[i];
      result.File = files[i];
      const auto start = std::chrono::steady_clock::now();
      try {
        // Judged before it is identified: what is not a recording has no
        // index, and a pipe named like one must not be waited on.
        if (const TRecordingVerdict verdict = JudgeRecordingFile(files[i]); !verdict.IsRecording())
          throw std::runtime_error(verdict.Message(files[i]));
        const TRecordingIdentity id = IdentifyRecording(files[i]);
        std::unique_ptr<TTextIndex> index;
        if (!options.Rebuild) index = store.OpenCurrent(id, options.Languages, &result.Rejected);
        if (!index) {
          if (!engine) {
            try {
              engine = std::make_unique<TOcrEngine>(options.Languages);
            } catch (const EOcrError& e) {
              std::lock_guard<std::mutex> hold(lock);
              if (firstFatal.empty()) firstFatal = e.what();
              // Later claims now fall past the end, so the other workers finish the job in hand
              // and stop.
              next = files.size();
              return;
            }
          }
          TReadOptions read;
          // The cores the jobs leave over read this one's crops.
          const int jobs = std::max<int>(1, std::min<int>(options.Jobs, int(files.size())));
          // With 16 cores, 4 jobs get 4 threads each; with 4 cores and 8 jobs the division gives
          // 0, raised to 1.
          read.OcrThreads = std::max(1, int(std::thread::hardware_concurrency()) / jobs);
          read.Progress = [&, i](double fraction, int64_t mediaMs) {
            if (!callbacks.Progress) return true;
            std::lock_guard<std::mutex> hold(lock);
            // With 100 of 400 bytes done and a 200-byte file half read, this is 200 / 400 = 0.5.
            // Other jobs' unfinished files are not in it, so reports from different threads can go
            // down as well as up.
            const double bytes = double(doneBytes) + fraction * double(sizes[i]);
            callbacks.Progress(totalBytes > 0 ? bytes / double(totalBytes) : 1.0, mediaDone + mediaMs);
            return true;
          };
          index = store.Build(files[i], id, options.Languages, *engine, read, &result.Stats, !options.Rebuild);
          result.Built = true;
        }
        // Copied before the index is moved away below; without KeepOpen the index closes at the
        // end of this block.
        result.Info = index->Info();
        if (options.KeepOpen) result.Index = std::move(index);
      } catch (const std::exception& e) {
        result.Error = e.what();
      }
      result.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::lock_guard<std::mutex> hold(lock);
      // Failed jobs add their bytes too, so the share still reaches 1 at the end.
      doneBytes += sizes[i];
      mediaDone += result.Info.DurationMs;
      if (callbacks.Progress)
        callbacks.Progress(totalBytes > 0 ? double(doneBytes) / double(totalBytes) : 1.0, mediaDone);
      if (callbacks.Done) callbacks.Done(result);
    }
  };

  const int threads = JobsAllowed(options.Jobs, files.size());
  {
    // This thread is one of the workers; a thread the system cannot start
    // leaves the jobs to those that did start.
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t) {
      try {
        pool.emplace_back(worker);
      } catch (const std::system_error&) {
        break;
      }
    }
    worker();
  }
  // The jthreads were joined when the pool left its scope, so firstFatal and the results can be
  // read without the lock.
  if (!firstFatal.empty()) throw EOcrError(firstFatal);
  return results;
}

}  // namespace tvr::text
