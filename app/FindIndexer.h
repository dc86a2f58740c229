#pragma once
// The open recording's text index for Find, made ready on a thread of its
// own at low priority so that playing never waits for it: an index in the
// cache is opened as it is; otherwise the recording is read and indexed,
// and the lines read so far can be searched while the rest is read.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "textstore/TextIndex.h"
#include "textstore/TextLine.h"

namespace tvr {

class TFindIndexer : public QObject {
  Q_OBJECT
 public:
  explicit TFindIndexer(QObject* parent = nullptr);
  ~TFindIndexer() override;

  // Window thread: ends what runs, then makes ready the index of fileName
  // (empty: nothing). Without an index in the cache the screen shown at
  // atMs (the player's position) is read first, so that what the user sees
  // is found at once, and then the whole recording (atMs < 0: only that).
  void Start(const QString& fileName, int64_t atMs = 0);
  // Window thread: ends what runs and makes no index, for the reason given.
  void Decline(const QString& why);
  // Lines holding pattern among those known, by time.
  std::vector<text::TTextLine> Search(const QString& pattern);
  // Whether the whole recording has been read (or its index opened).
  bool Complete() const { return FIndex != nullptr; }
  bool Busy() const { return FBusy; }
  // Why the index cannot be made (the language data missing, …); empty when it can.
  const QString& Failure() const { return FFailure; }
  int Percent() const { return FPercent; }

 signals:
  void Progress(int percent);
  // Lines were read since the last search.
  void LinesAdded();
  void Finished();
  void Failed(const QString& message);

 private:
  // One recording's indexing: what its worker hands over. A run that is
  // ended is left to notice it at its next step, so that opening another
  // recording never waits for the OCR engine in hand.
  struct TRun {
    std::atomic<bool> Stop{false};
    std::atomic<bool> Done{false};
    std::mutex Mutex;
    std::vector<text::TTextLine> Pending;     // Mutex: stored by the worker, not yet taken
    bool LinesPosted = false;                 // Mutex: a LinesAdded is on its way
    std::unique_ptr<text::TTextIndex> Built;  // Mutex: the whole index, handed over by the worker
  };
  struct TWorker {
    std::thread Thread;
    std::shared_ptr<TRun> Run;
  };

  // Ends the current run and joins the runs that have ended.
  void Stop();
  void Run(std::shared_ptr<TRun> run, int generation, std::string fileName, int64_t atMs);  // a worker thread
  // Runs on the window thread, unless the work it was posted for was ended.
  template <class Handler>
  void Post(int generation, Handler&& handler);
  // The lines the worker stored, moved to the window thread's list.
  void TakePending();

  std::atomic<int> FGeneration{0};           // written on the window thread, read by the workers' posts
  std::vector<TWorker> FWorkers;             // window thread: the current run last, ended ones until they are joined
  std::shared_ptr<TRun> FRun;                // window thread: the current run
  std::vector<text::TTextLine> FSoFar;       // window thread
  std::vector<std::string> FForms;           // window thread: SearchForm of each of FSoFar
  std::unique_ptr<text::TTextIndex> FIndex;  // window thread, once complete
  bool FBusy = false;                        // window thread
  int FPercent = 0;                          // window thread
  QString FFailure;                          // window thread

  // Window thread: FSoFar's places by text.
  std::unordered_multimap<std::string, size_t> FSeen;
};

}  // namespace tvr
