#include "voiceout/SinkDriver.h"

#include <QAudioSink>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sched.h>

#include "voiceout/MessageWindow.h"
#include "voiceout/VoiceQueue.h"

namespace tvr {

namespace {
// What the sound server holds ahead of the speaker: short, because a voice
// record handed over now is heard only after it, yet long enough that a busy
// machine does not starve the sink.
constexpr int kSinkBufferMs = 50;
// TVR_QT_SINK_MS asks for another buffer, to weigh a large one against the
// queue in the server.
int SinkBufferMs() {
  const char* asked = std::getenv("TVR_QT_SINK_MS");
  const int ms = asked ? std::atoi(asked) : 0;
  return ms > 0 ? ms : kSinkBufferMs;
}
// How often the server's requests are answered and the sink's processed time
// is compared with the buffers' ends. Well under the buffer, so the server
// is topped up in small amounts.
constexpr int kPollMs = 5;
constexpr int64_t kUsecsPerSample = 1000000 / 8000;
}  // namespace

TSinkDriver::TSinkDriver(TVoiceQueue& queue, TMessageWindow& receiver, THWaveOut handle)
    : FQueue(queue), FReceiver(receiver), FHandle(handle) {}

TSinkDriver::~TSinkDriver() = default;

int TSinkDriver::Start(const QAudioDevice& device, const QAudioFormat& format) {
  // The sink must be fed every few milliseconds however busy the machine is;
  // where the system lets us, this thread goes before ordinary ones. Where it
  // does not, it runs as it is.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  (void)pthread_setschedparam(pthread_self(), SCHED_RR, &param);
  FDevice = device;
  FFormat = format;
  if (!StartSink()) {
    StopSink();
    return kWaveErrStartFailed;
  }
  FPollTimer = std::make_unique<QTimer>();
  FPollTimer->setTimerType(Qt::PreciseTimer);
  connect(FPollTimer.get(), &QTimer::timeout, this, [this] { Poll(); });
  FPollTimer->start(kPollMs);
  return kWaveOk;
}

bool TSinkDriver::StartSink() {
  FPlayed = 0;
  FSink = std::make_unique<QAudioSink>(FDevice, FFormat);
  FSink->setBufferSize(FFormat.bytesForDuration(qint64(SinkBufferMs()) * 1000));
  FOutput = FSink->start();
  if (!FOutput || FSink->error() != QAudio::NoError || FSink->state() == QAudio::StoppedState) return false;
  // The new stream starts playing once the server holds its start-up amount.
  Feed();
  return true;
}

void TSinkDriver::StopSink() {
  // Stopping a sink ends its stream on the server, with whatever the server
  // still held of it.
  if (FSink) FSink->stop();
  FOutput = nullptr;
  FSink.reset();
}

void TSinkDriver::Reset() {
  const int64_t played = PlayedNow();
  StopSink();
  Post(FQueue.TakeAll(played));
  StartSink();
}

void TSinkDriver::Stop() {
  FPollTimer.reset();
  const int64_t played = PlayedNow();
  StopSink();
  Post(FQueue.TakeAll(played));
}

int64_t TSinkDriver::PlayedNow() {
  if (FSink && FSink->state() != QAudio::StoppedState) FPlayed = FSink->processedUSecs() / kUsecsPerSample;
  return FPlayed;
}

void TSinkDriver::Feed() {
  const std::size_t count = std::size_t(FSink->bytesFree()) / sizeof(int16_t);
  if (count == 0) return;
  FScratch.resize(count);
  FQueue.Pull(FScratch.data(), count);
  FOutput->write(reinterpret_cast<const char*>(FScratch.data()), qint64(count * sizeof(int16_t)));
}

void TSinkDriver::Poll() {
  if (!FSink || !FOutput || FSink->state() == QAudio::StoppedState) {
    // The server is gone: nothing queued will ever play.
    Post(FQueue.TakeAll(FPlayed));
    FPlayed = 0;
    return;
  }
  Feed();
  Post(FQueue.TakePlayed(PlayedNow()));
}

void TSinkDriver::Post(const std::vector<uintptr_t>& tags) {
  for (const uintptr_t tag : tags) FReceiver.PostMessage(kMmWomDone, FHandle, intptr_t(tag));
}

}  // namespace tvr
