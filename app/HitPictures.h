#pragma once
// Small pictures of moments of the open recording, for the find bar's
// hits: made on a thread of their own at low priority (a moment is decoded
// from the key frame before it) and handed to the window thread.

#include <QImage>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tvr {

class THitPictures : public QObject {
  Q_OBJECT
 public:
  explicit THitPictures(QObject* parent = nullptr);
  ~THitPictures() override;

  // Window thread: the recording later requests are of; what was asked of
  // the one before is dropped.
  void SetRecording(const QString& fileName);
  // Window thread: answered by Ready, once.
  void Ask(int64_t ms);

 signals:
  void Ready(qint64 ms, const QImage& picture);

 private:
  void Run();  // the worker thread

  std::mutex FMutex;
  std::condition_variable FWake;
  std::string FFile;           // FMutex
  std::deque<int64_t> FAsked;  // FMutex
  int FGeneration = 0;         // FMutex: changes with the recording
  bool FQuit = false;          // FMutex
  std::thread FWorker;         // last: started once the fields above are made
};

}  // namespace tvr
