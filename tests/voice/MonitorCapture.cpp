/*
 * Runs parec as a child process on a sink's monitor and gathers its raw output as 16-bit samples.
 * Start must come first, and the waits and the count then work on one byte buffer that Drain fills
 * from the process. Stop ends the process and turns the buffer into samples, so it comes last.
 */
#include "voice/MonitorCapture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <stdexcept>

#include "core/LittleEndian.h"

namespace tvr::test {

namespace {
// Only a guard against a hung tool: nothing is asserted about time.
constexpr int kGuardMs = 60000;
}  // namespace

TMonitorCapture::TMonitorCapture(const QString& sink) : FSink(sink) {}

TMonitorCapture::~TMonitorCapture() {
  if (FProcess.state() != QProcess::NotRunning) {
    FProcess.kill();
    FProcess.waitForFinished();
  }
}

void TMonitorCapture::Start() {
  FProcess.start(QStringLiteral("parec"),
                 {QStringLiteral("--latency-msec=20"), QStringLiteral("-d"), FSink + QStringLiteral(".monitor"),
                  QStringLiteral("--format=s16le"), QStringLiteral("--rate=8000"), QStringLiteral("--channels=1"),
                  QStringLiteral("--raw")});
  if (!FProcess.waitForStarted()) throw std::runtime_error("parec does not start");
  // 160 samples are 20 ms at 8000 Hz. A started process may not be recording yet, so only sound
  // that has arrived shows that the capture runs.
  WaitForMore(160);
}

void TMonitorCapture::Drain() { FBytes += FProcess.readAllStandardOutput(); }

std::size_t TMonitorCapture::Captured() {
  Drain();
  return std::size_t(FBytes.size()) / 2;
}

void TMonitorCapture::WaitForMore(std::size_t count) {
  const std::size_t target = Captured() + count;
  QDeadlineTimer guard(kGuardMs);
  while (Captured() < target) {
    if (guard.hasExpired() || FProcess.state() == QProcess::NotRunning) {
      throw std::runtime_error("parec stopped delivering sound: " + FProcess.readAllStandardError().toStdString());
    }
    // The short wait lets the loop go on handling this thread's events between reads.
    FProcess.waitForReadyRead(20);
    QCoreApplication::processEvents();
  }
}

std::vector<int16_t> TMonitorCapture::Stop() {
  Drain();
  FProcess.terminate();
  FProcess.waitForFinished();
  // Picks up what parec wrote between the first drain and its exit.
  Drain();
  std::vector<int16_t> samples(std::size_t(FBytes.size()) / 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(FBytes.constData());
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = ReadLESigned16(bytes + 2 * i);
  return samples;
}

}  // namespace tvr::test
