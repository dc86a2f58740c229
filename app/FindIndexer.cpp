#include "app/FindIndexer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QMetaObject>
#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "text/IndexStore.h"
#include "text/OcrEngine.h"
#include "text/ScreenTextReader.h"
#include "textstore/RecordingIdentity.h"
#include "textstore/SearchText.h"

namespace tvr {

namespace {
// The languages of the desktops recordings come from.
const std::string kLanguages = "eng+kor";
// Larger than an 8K screen at 16 bits, or 4K at 32 four times over.
constexpr size_t kLargestPictureRead = size_t(64) << 20;
constexpr int kReadingNice = 19;
}  // namespace

TFindIndexer::TFindIndexer(QObject* parent) : QObject(parent) {}

TFindIndexer::~TFindIndexer() {
  for (TWorker& worker : FWorkers) worker.Run->Stop = true;
  for (TWorker& worker : FWorkers) worker.Thread.join();
}

void TFindIndexer::Stop() {
  ++FGeneration;
  if (FRun) FRun->Stop = true;
  FRun.reset();
  std::erase_if(FWorkers, [](TWorker& worker) {
    if (!worker.Run->Done) return false;
    worker.Thread.join();  // it has returned: no wait
    return true;
  });
}

void TFindIndexer::Start(const QString& fileName, int64_t atMs) {
  Stop();
  FSoFar.clear();
  FForms.clear();
  FSeen.clear();
  FIndex.reset();
  FFailure.clear();
  FPercent = 0;
  FBusy = !fileName.isEmpty();
  if (!FBusy) return;
  FRun = std::make_shared<TRun>();
  FWorkers.push_back(
      {std::thread(&TFindIndexer::Run, this, FRun, FGeneration.load(), fileName.toStdString(), atMs), FRun});
}

void TFindIndexer::Decline(const QString& why) {
  Start(QString());
  FFailure = why;
  emit Failed(why);
}

template <class Handler>
void TFindIndexer::Post(int generation, Handler&& handler) {
  QMetaObject::invokeMethod(
      this,
      [this, generation, handler = std::forward<Handler>(handler)]() mutable {
        if (generation == FGeneration) handler();
      },
      Qt::QueuedConnection);
}

void TFindIndexer::Run(std::shared_ptr<TRun> run, int generation, std::string fileName, int64_t atMs) {
  // Playing comes first: this thread takes what the cores leave over. (At
  // nice 10 a close was heard sooner on a desktop kept busy by others, but
  // R3's voice, fed from a window thread that stalls, then had gaps.)
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), kReadingNice);
  struct TDone {
    TRun& Run;
    ~TDone() { Run.Done = true; }
  } done{*run};
  try {
    const text::TIndexStore store(text::DefaultCacheFolder());
    const text::TRecordingIdentity id = text::IdentifyRecording(fileName);
    std::unique_ptr<text::TTextIndex> index = store.OpenCurrent(id, kLanguages);
    if (!index) {
      text::TOcrEngine engine(kLanguages);
      int shown = -1;
      text::TReadOptions options;
      options.StopAsked = [&run] { return run->Stop.load(); };
      options.Progress = [&](double fraction, int64_t) {
        // Stopped, what was read is kept for the next time it is opened.
        if (run->Stop) return false;
        const int percent = std::clamp(static_cast<int>(fraction * 100), 0, 99);
        if (percent != shown) {
          shown = percent;
          Post(generation, [this, percent] {
            FPercent = percent;
            emit Progress(percent);
          });
        }
        return true;
      };
      // Beside the player's own copies of a picture, the reader's would take
      // a screen of 8192 x 4096 past what the player may hold.
      options.MaxPictureBytes = kLargestPictureRead;
      options.Stored = [&](const text::TTextLine& line) {
        const std::lock_guard lock(run->Mutex);
        run->Pending.push_back(line);
        if (run->LinesPosted) return;
        run->LinesPosted = true;
        Post(generation, [this] { emit LinesAdded(); });
      };
      // The screen at the position first: a word the user sees is found
      // within a second or two, not once the walk reaches it. Its crops'
      // readings are recalled by the whole read that follows.
      std::unordered_map<uint64_t, std::vector<text::TOcrLine>> readings;
      if (atMs >= 0) {
        text::TReadOptions moment;
        moment.StopAsked = options.StopAsked;
        moment.MaxPictureBytes = options.MaxPictureBytes;
        moment.MomentMs = atMs;
        // A screen of 1080 lines holds a hundred lines: both cores read it.
        moment.OcrThreads = std::max(1, int(std::thread::hardware_concurrency()));
        moment.Reading = [&](uint64_t key, const std::vector<text::TOcrLine>& lines) { readings[key] = lines; };
        text::ReadScreenText(fileName, engine, moment, options.Stored);
        if (run->Stop) return;
      }
      options.Recall = [&](uint64_t key, std::vector<text::TOcrLine>& lines) {
        const auto found = readings.find(key);
        if (found == readings.end()) return false;
        lines = found->second;
        return true;
      };
      index = store.Build(fileName, id, kLanguages, engine, options);
      if (run->Stop) return;
    }
    {
      const std::lock_guard lock(run->Mutex);
      run->Built = std::move(index);
    }
    Post(generation, [this, run] {
      {
        const std::lock_guard lock(run->Mutex);
        FIndex = std::move(run->Built);
        run->Pending.clear();
      }
      FSoFar.clear();
      FForms.clear();
      FSeen.clear();
      FBusy = false;
      FPercent = 100;
      emit Finished();
    });
  } catch (const std::exception& e) {
    const QString message = QString::fromUtf8(e.what());
    Post(generation, [this, message] {
      FBusy = false;
      FFailure = message;
      emit Failed(message);
    });
  }
}

void TFindIndexer::TakePending() {
  if (!FRun) return;
  std::vector<text::TTextLine> taken;
  {
    const std::lock_guard lock(FRun->Mutex);
    taken.swap(FRun->Pending);
    FRun->LinesPosted = false;
  }
  for (text::TTextLine& line : taken) {
    // The screen read first is read again by the whole read: a line met
    // again in the same place over the same time is the one already there.
    const auto [from, to] = FSeen.equal_range(line.Text);
    bool again = false;
    for (auto it = from; it != to && !again; ++it) {
      text::TTextLine& seen = FSoFar[it->second];
      const int near = std::max(4, line.Box.H / 2);
      if (std::abs(seen.Box.Y - line.Box.Y) <= near && std::abs(seen.Box.X - line.Box.X) <= near &&
          seen.StartMs <= line.EndMs && line.StartMs <= seen.EndMs) {
        seen.StartMs = std::min(seen.StartMs, line.StartMs);
        seen.EndMs = std::max(seen.EndMs, line.EndMs);
        again = true;
      }
    }
    if (again) continue;
    FSeen.emplace(line.Text, FSoFar.size());
    FForms.push_back(text::SearchForm(line.Text));
    FSoFar.push_back(std::move(line));
  }
}

std::vector<text::TTextLine> TFindIndexer::Search(const QString& pattern) {
  const std::string utf8 = pattern.toStdString();
  if (FIndex) return FIndex->Search(utf8);
  TakePending();
  // Matched as the index matches: the search form, found anywhere in a line's.
  const std::string form = text::SearchForm(utf8);
  std::vector<text::TTextLine> hits;
  if (form.empty()) return hits;
  for (size_t i = 0; i < FSoFar.size(); ++i) {
    if (FForms[i].find(form) != std::string::npos) hits.push_back(FSoFar[i]);
  }
  std::stable_sort(hits.begin(), hits.end(), [](const text::TTextLine& a, const text::TTextLine& b) {
    return a.StartMs != b.StartMs ? a.StartMs < b.StartMs : a.Box.Y < b.Box.Y;
  });
  return hits;
}

}  // namespace tvr
