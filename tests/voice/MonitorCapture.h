#pragma once
// Records what a sink plays, from its monitor source, with parec: 16-bit
// mono at 8000 Hz. Asks for a short latency, which also keeps the null
// sink's own latency short.

#include <QProcess>
#include <QString>
#include <cstdint>
#include <vector>

namespace tvr::test {

class TMonitorCapture {
 public:
  explicit TMonitorCapture(const QString& sink);
  ~TMonitorCapture();
  // Starts parec and returns once it delivers sound; throws
  // std::runtime_error when it does not.
  void Start();
  // Processes events until count more samples have come in.
  void WaitForMore(std::size_t count);
  std::vector<int16_t> Stop();
  std::size_t Captured();

 private:
  void Drain();
  QString FSink;
  QProcess FProcess;
  QByteArray FBytes;
};

}  // namespace tvr::test
