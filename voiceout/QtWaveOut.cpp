// The process's sound output: blocks are decoded on the window thread as they
// are written, and played by a sink on an audio thread of their own (see
// SinkDriver.h), so a busy window thread cannot starve the sound.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QMediaDevices>
#include <QThread>
#include <algorithm>
#include <memory>
#include <optional>

#include "voiceout/SinkDriver.h"
#include "voicedec/VoiceDecoder.h"
#include "voicedec/VoiceStretch.h"
#include "voiceout/VoiceQueue.h"
#include "voiceout/WaveOut.h"

namespace tvr {

namespace {

// Runs fn on the driver's thread and waits for it.
template <typename F>
void OnAudioThread(TSinkDriver& driver, F fn) {
  QMetaObject::invokeMethod(&driver, fn, Qt::BlockingQueuedConnection);
}

class TQtWaveOut final : public TWaveOut {
 public:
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
    explicit TDevice(const TWaveFormat& format) : Decoder(format) {}
    THWaveOut Handle = 0;
    TVoiceDecoder Decoder;
    TVoiceQueue Queue;
    std::vector<int16_t> Samples;  // decoding scratch
    // The speed stage, between decoding and the queue; null when the
    // library could not make it (the voice then plays at its own pace).
    std::unique_ptr<TVoiceStretch> Stretch;
    std::vector<int16_t> Stretched;  // its scratch
    QThread AudioThread;
    std::unique_ptr<TSinkDriver> Driver;  // lives on AudioThread
  };

  bool IsOpen(THWaveOut handle) const { return FDevice && handle != 0 && handle == FDevice->Handle; }
  void StopDevice();

  std::unique_ptr<TDevice> FDevice;  // window thread
  THWaveOut FLastHandle = 0;         // window thread
  double FSpeed = 1.0;               // window thread
  float FVolume = 1.0f;              // window thread
  int64_t FDropNext = 0;             // window thread: decoded samples still to drop
};

void TQtWaveOut::SetSpeed(double speed) { FSpeed = speed; }

void TQtWaveOut::SetVolume(double volume) {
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

  try {
    device->Stretch = std::make_unique<TVoiceStretch>(8000, FSpeed);
  } catch (const std::exception&) {
  }
  device->Queue.SetVolume(FVolume);
  device->Handle = ++FLastHandle;
  device->Driver = std::make_unique<TSinkDriver>(device->Queue, *receiver, device->Handle);
  device->Driver->moveToThread(&device->AudioThread);
  device->AudioThread.setObjectName(QStringLiteral("tvr-voice"));
  device->AudioThread.start(QThread::TimeCriticalPriority);
  int result = kWaveErrStartFailed;
  TSinkDriver& driver = *device->Driver;
  OnAudioThread(driver, [&] { result = driver.Start(output, pcm); });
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
  FDevice->Samples.clear();
  FDevice->Decoder.Decode(header->Data, header->BufferLength, FDevice->Samples);
  if (FDropNext > 0) {
    const auto dropped = static_cast<std::ptrdiff_t>(std::min<int64_t>(FDropNext, int64_t(FDevice->Samples.size())));
    FDevice->Samples.erase(FDevice->Samples.begin(), FDevice->Samples.begin() + dropped);
    FDropNext -= dropped;
  }
  const std::vector<int16_t>* samples = &FDevice->Samples;
  if (FDevice->Stretch) {
    // At speed 1 the stage passes the samples straight through.
    FDevice->Stretch->SetSpeed(FSpeed);
    FDevice->Stretched.clear();
    try {
      FDevice->Stretch->Push(FDevice->Samples.data(), FDevice->Samples.size(), FDevice->Stretched);
      // Each buffer comes out whole: nothing of it waits inside the stage
      // for voice that may never come (the last record), and the voice
      // keeps time with the pictures.
      if (FSpeed != 1.0) FDevice->Stretch->Flush(FDevice->Stretched);
      samples = &FDevice->Stretched;
    } catch (const std::exception&) {
      FDevice->Stretch.reset();
    }
  }
  FDevice->Queue.Push(samples->data(), samples->size(), uintptr_t(header));
  return kWaveOk;
}

int TQtWaveOut::Reset(THWaveOut handle) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  TSinkDriver& driver = *FDevice->Driver;
  OnAudioThread(driver, [&] { driver.Reset(); });
  if (FDevice->Stretch) FDevice->Stretch->Reset();
  return kWaveOk;
}

int TQtWaveOut::GetPosition(THWaveOut handle, uint64_t& samples) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  samples = FDevice->Queue.VoicePlayed(FDevice->Driver->Played());
  return kWaveOk;
}

int TQtWaveOut::Close(THWaveOut handle) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  FDropNext = 0;
  StopDevice();
  return kWaveOk;
}

void TQtWaveOut::StopDevice() {
  TSinkDriver& driver = *FDevice->Driver;
  OnAudioThread(driver, [&] { driver.Stop(); });
  FDevice->AudioThread.quit();
  FDevice->AudioThread.wait();
  FDevice.reset();
}

}  // namespace

const char* WaveResultText(int result) {
  switch (result) {
    case kWaveOk:
      return "no error";
    case kWaveErrNoDevice:
      return "no sound output device";
    case kWaveErrAllocated:
      return "a sound output device is already open in this process";
    case kWaveErrBadFormat:
      return "format not supported";
    case kWaveErrStartFailed:
      return "the sound server would not start playing";
    case kWaveErrInvalidHandle:
      return "not the handle of the open device";
    case kWaveErrInvalidParam:
      return "invalid buffer header";
    case kWaveErrUnprepared:
      return "buffer header not prepared";
    case kWaveErrStillPlaying:
      return "buffer still queued";
  }
  return "unknown result";
}

TWaveOut& SystemWaveOut() {
  static TQtWaveOut waveOut;
  return waveOut;
}

}  // namespace tvr
