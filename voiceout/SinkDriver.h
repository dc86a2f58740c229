#pragma once
// The audio thread's side of the open device: writes the voice queue into a
// QAudioSink and, as the sink's processed time passes the end of a buffer,
// posts the buffer's done notice to the receiver. Created on the window
// thread and moved to the audio thread; every call but the constructor runs
// on the audio thread.
//
// The sink is fed from our own timer (push mode), only as much as the sound
// server asks for, voice first and silence after it, so the server never
// holds more than its short buffer ahead of the speaker. A reset makes a new
// sink rather than restarting the old one: a restarted Qt PulseAudio sink
// asks for the buffer the server granted last time, and the server grants
// less each time, until the sink falls silent.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QObject>
#include <atomic>
#include <memory>
#include <vector>

#include "voiceout/WaveOut.h"

class QAudioSink;
class QIODevice;
class QTimer;

namespace tvr {

class TVoiceQueue;
class TMessageWindow;

class TSinkDriver : public QObject {
 public:
  TSinkDriver(TVoiceQueue& queue, TMessageWindow& receiver, THWaveOut handle);
  ~TSinkDriver() override;

  // Starts the sink; kWaveOk or kWaveErrStartFailed.
  int Start(const QAudioDevice& device, const QAudioFormat& format);
  // Drops what the sink and the sound server hold, hands back every queued
  // buffer and plays on.
  void Reset();
  // Drops everything as Reset does and stops.
  void Stop();

  // Any thread: samples the sink had played, since it last started, at the
  // last look.
  int64_t Played() const { return FPlayed.load(); }

 private:
  void Poll();
  // Hands the server what it asks for.
  void Feed();
  // Asks the sink how far it has played.
  int64_t PlayedNow();
  void Post(const std::vector<uintptr_t>& tags);
  bool StartSink();
  void StopSink();

  TVoiceQueue& FQueue;
  TMessageWindow& FReceiver;
  const THWaveOut FHandle;
  QAudioDevice FDevice;                // audio thread
  QAudioFormat FFormat;                // audio thread
  std::unique_ptr<QAudioSink> FSink;   // audio thread
  QIODevice* FOutput = nullptr;        // audio thread; owned by FSink
  std::vector<int16_t> FScratch;       // audio thread
  std::unique_ptr<QTimer> FPollTimer;  // audio thread
  std::atomic<int64_t> FPlayed{0};     // written by the audio thread
};

}  // namespace tvr
