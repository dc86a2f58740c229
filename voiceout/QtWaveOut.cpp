// The sound output on Qt Multimedia: blocks are decoded on the window thread
// as they are written, and played by a sink on an audio thread of their own
// (see SinkDriver.h), fed every few milliseconds.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMediaDevices>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>

#include "voiceout/SinkDriver.h"
#include "voiceout/VoiceQueue.h"
#include "voiceout/VoiceStage.h"
#include "voiceout/WaveOutLayers.h"

namespace tvr {

namespace {

// Runs fn on the driver's thread and waits for it.
template <typename F>
void OnAudioThread(TSinkDriver& driver, F fn) {
  // The wait lets fn capture the caller's locals by reference. It needs the driver's thread to be
  // running its event loop, and would deadlock if called on that thread itself.
  QMetaObject::invokeMethod(&driver, fn, Qt::BlockingQueuedConnection);
}

class TQtWaveOut final : public TWaveOut {
 public:
  // A QThread must not be destroyed while it runs, so a device still open is stopped first.
  ~TQtWaveOut() override {
    if (FDevice) StopDevice();
  }
  int Open(THWaveOut& handle, int deviceId, const TWaveFormatBlock& formatBlock, TMessageWindow* receiver) override;
  int PrepareHeader(THWaveOut handle, TWaveHeader* header) override;
  int UnprepareHeader(THWaveOut handle, TWaveHeader* header) override;
  int Write(THWaveOut handle, TWaveHeader* header) override;
  int Reset(THWaveOut handle) override;
  int GetPosition(THWaveOut handle, uint64_t& samples) override;
  int Close(THWaveOut handle) override;
  void SetSpeed(double speed) override;
  void SetVolume(double volume) override;
  void DropSamples(int64_t count) override { FDropNext = count > 0 ? count : 0; }

 private:
  // The open device. Its fields are used on the window thread; the queue is
  // shared with the audio thread and locks itself.
  struct TDevice {
    explicit TDevice(const TWaveFormat& format) : Stage(format) {}
    THWaveOut Handle = 0;
    TVoiceStage Stage;
    TVoiceQueue Queue;
    QThread AudioThread;
    // Declared last, so it is destroyed first, while the queue it was built on still exists.
    std::unique_ptr<TSinkDriver> Driver;  // lives on AudioThread
  };

  // Handles count up from 1, so neither 0 nor the handle of a device closed earlier matches the
  // open one.
  bool IsOpen(THWaveOut handle) const { return FDevice && handle != 0 && handle == FDevice->Handle; }
  void StopDevice();

  std::unique_ptr<TDevice> FDevice;  // window thread
  THWaveOut FLastHandle = 0;         // window thread
  double FSpeed = 1.0;               // window thread
  float FVolume = 1.0f;              // window thread
  int64_t FDropNext = 0;             // window thread: decoded samples still to drop
};

// Takes effect from the next Write: blocks already queued were decoded at the speed of their time.
void TQtWaveOut::SetSpeed(double speed) { FSpeed = speed; }

void TQtWaveOut::SetVolume(double volume) {
  // Kept even with no device open; Open passes it to the new queue.
  FVolume = static_cast<float>(std::clamp(volume, 0.0, 1.0));
  if (FDevice) FDevice->Queue.SetVolume(FVolume);
}

int TQtWaveOut::Open(THWaveOut& handle, int deviceId, const TWaveFormatBlock& formatBlock, TMessageWindow* receiver) {
  handle = 0;
  if (FDevice) return kWaveErrAllocated;
  if (!receiver) return kWaveErrInvalidParam;
  const std::optional<TWaveFormat> format = ParseWaveFormatBlock(formatBlock);
  if (!format) return kWaveErrBadFormat;
  std::unique_ptr<TDevice> device;
  try {
    // The stage is built here and may reject a format that parsed. This comes before the device
    // number is looked at, so a bad format is reported first.
    device = std::make_unique<TDevice>(*format);
  } catch (const EVoiceFormatError&) {
    return kWaveErrBadFormat;
  }

  if (deviceId != 0) return kWaveErrNoDevice;
  const QAudioDevice output = QMediaDevices::defaultAudioOutput();
  if (output.isNull()) return kWaveErrNoDevice;
  QAudioFormat pcm;
  pcm.setSampleRate(8000);
  pcm.setChannelCount(1);
  pcm.setSampleFormat(QAudioFormat::Int16);
  if (!output.isFormatSupported(pcm)) return kWaveErrBadFormat;

  device->Queue.SetVolume(FVolume);
  device->Handle = ++FLastHandle;
  device->Driver = std::make_unique<TSinkDriver>(device->Queue, *receiver, device->Handle);
  // Moved before the thread starts, so that the calls queued to the driver run there and not on
  // the window thread.
  device->Driver->moveToThread(&device->AudioThread);
  device->AudioThread.setObjectName(QStringLiteral("tvr-voice"));
  device->AudioThread.start(QThread::TimeCriticalPriority);
  // Stays as the result if the call below never gets to run.
  int result = kWaveErrStartFailed;
  TSinkDriver& driver = *device->Driver;
  OnAudioThread(driver, [&] { result = driver.Start(output, pcm); });
  // Stored before the result is checked, because StopDevice works on FDevice; a failed start is
  // thus taken down the same way as a close, and its handle number is not used again.
  FDevice = std::move(device);
  if (result != kWaveOk) {
    StopDevice();
    return result;
  }
  handle = FDevice->Handle;
  return kWaveOk;
}

int TQtWaveOut::PrepareHeader(THWaveOut handle, TWaveHeader* header) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  if (!header || (header->BufferLength > 0 && !header->Data)) return kWaveErrInvalidParam;
  // The header's address is its tag in the queue, so a header can be queued only once at a time.
  if (FDevice->Queue.Contains(uintptr_t(header))) return kWaveErrStillPlaying;
  header->Flags |= kWaveHeaderPrepared;
  return kWaveOk;
}

int TQtWaveOut::UnprepareHeader(THWaveOut handle, TWaveHeader* header) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  if (!header) return kWaveErrInvalidParam;
  if (!(header->Flags & kWaveHeaderPrepared)) return kWaveOk;
  if (FDevice->Queue.Contains(uintptr_t(header))) return kWaveErrStillPlaying;
  header->Flags &= ~kWaveHeaderPrepared;
  return kWaveOk;
}

int TQtWaveOut::Write(THWaveOut handle, TWaveHeader* header) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  if (!header || (header->BufferLength > 0 && !header->Data)) return kWaveErrInvalidParam;
  if (!(header->Flags & kWaveHeaderPrepared)) return kWaveErrUnprepared;
  if (FDevice->Queue.Contains(uintptr_t(header))) return kWaveErrStillPlaying;
  // Decoded before the lead is worked out and whichever way the block is queued, so the stage sees
  // every accepted block in order.
  const std::vector<int16_t>& samples = FDevice->Stage.Process(header->Data, header->BufferLength, FSpeed, FDropNext);
  if (header->DueUs > 0 && !(header->Flags & kWaveHeaderContinued)) {
    // Handed over ahead of time: silence in front of it until it is due,
    // counted from the end of what the queue still holds.
    const int64_t nowUs =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    // At 8 samples a millisecond, a block due in 50 ms with 160 samples waiting gets 400 - 160 =
    // 240 samples of silence, or 30 ms. The time ahead is capped at 3 s, 24000 samples, before the
    // waiting ones are taken off. A block already due comes out at zero or below and is queued
    // without silence.
    const int64_t lead =
        std::min<int64_t>(header->DueUs - nowUs, 3000000) * 8 / 1000 - int64_t(FDevice->Queue.Waiting());
    if (lead > 0) {
      // Silence and voice go in as one push under one tag, so the header stands for both.
      std::vector<int16_t> placed(std::size_t(lead), int16_t(0));
      placed.insert(placed.end(), samples.begin(), samples.end());
      FDevice->Queue.Push(placed.data(), placed.size(), uintptr_t(header));
      return kWaveOk;
    }
  }
  FDevice->Queue.Push(samples.data(), samples.size(), uintptr_t(header));
  return kWaveOk;
}

int TQtWaveOut::Reset(THWaveOut handle) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  TSinkDriver& driver = *FDevice->Driver;
  // The driver is reset on its own thread, and the wait means that is over before the stage, which
  // belongs to the window thread, starts afresh.
  OnAudioThread(driver, [&] { driver.Reset(); });
  FDevice->Stage.Reset();
  return kWaveOk;
}

int TQtWaveOut::GetPosition(THWaveOut handle, uint64_t& samples) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  // The driver tells how much has been played; the queue turns that into a count of voice.
  samples = FDevice->Queue.VoicePlayed(FDevice->Driver->Played());
  return kWaveOk;
}

int TQtWaveOut::Close(THWaveOut handle) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  // A drop still outstanding must not eat into the first voice of the next device.
  FDropNext = 0;
  StopDevice();
  return kWaveOk;
}

// The order matters: the sink is stopped on its own thread while that thread's event loop can
// still take the call, then the loop is ended and waited for, and only then are the driver, the
// queue and the thread object freed. Expects FDevice to be set.
void TQtWaveOut::StopDevice() {
  TSinkDriver& driver = *FDevice->Driver;
  OnAudioThread(driver, [&] { driver.Stop(); });
  FDevice->AudioThread.quit();
  FDevice->AudioThread.wait();
  FDevice.reset();
}

}  // namespace

TWaveOut& QtWaveOut() {
  // Made at the first call and shared by all callers; its destructor runs at program exit and
  // stops a device left open.
  static TQtWaveOut waveOut;
  return waveOut;
}

}  // namespace tvr
