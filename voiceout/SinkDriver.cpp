#include "voiceout/SinkDriver.h"

#include <QAudioSink>
#include <QTimer>
#include <pthread.h>
#include <sched.h>

#include "voiceout/MessageWindow.h"
#include "voiceout/PcmSource.h"
#include "voiceout/VoiceQueue.h"

namespace tvr {

namespace {
// What the sound server holds ahead of the speaker: short, because a flush
// drops it, yet long enough that a busy machine does not starve the sink.
constexpr int kSinkBufferMs = 100;
// How often the sink's processed time is compared with the buffers' ends.
constexpr int kPollMs = 10;
constexpr int64_t kUsecsPerSample = 1000000 / 8000;
}  // namespace

TSinkDriver::TSinkDriver(TVoiceQueue& queue, TMessageWindow& receiver, THWaveOut handle)
    : FQueue(queue), FReceiver(receiver), FHandle(handle) {}

TSinkDriver::~TSinkDriver() = default;

int TSinkDriver::Start(const QAudioDevice& device, const QAudioFormat& format) {
  // The sink must be fed every few tens of milliseconds however busy the
  // machine is; where the system lets us, this thread goes before ordinary
  // ones. Where it does not, it runs as it is.
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  (void)pthread_setschedparam(pthread_self(), SCHED_RR, &param);
  FDevice = device;
  FFormat = format;
  FSource = std::make_unique<TPcmSource>(FQueue);
  FSink = std::make_unique<QAudioSink>(FDevice, FFormat);
  FSink->setBufferSize(FFormat.bytesForDuration(kSinkBufferMs * 1000));
  if (!StartSink()) {
    FSink.reset();
    FSource.reset();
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
  FSink->start(FSource.get());
  return FSink->error() == QAudio::NoError && FSink->state() != QAudio::StoppedState;
}

void TSinkDriver::Reset() {
  // Stopping the sink ends its stream on the server, with whatever the
  // server still held of it; the new stream starts from silence.
  const int64_t played = PlayedNow();
  if (FSink) FSink->stop();
  Post(FQueue.TakeAll(played));
  if (FSink) StartSink();
}

void TSinkDriver::Stop() {
  FPollTimer.reset();
  const int64_t played = PlayedNow();
  if (FSink) FSink->stop();
  FSink.reset();
  Post(FQueue.TakeAll(played));
  FSource.reset();
}

int64_t TSinkDriver::PlayedNow() {
  if (FSink && FSink->state() != QAudio::StoppedState) FPlayed = FSink->processedUSecs() / kUsecsPerSample;
  return FPlayed;
}

void TSinkDriver::Poll() {
  if (!FSink || FSink->state() == QAudio::StoppedState) {
    // The server is gone: nothing queued will ever play.
    Post(FQueue.TakeAll(FPlayed));
    FPlayed = 0;
    return;
  }
  Post(FQueue.TakePlayed(PlayedNow()));
}

void TSinkDriver::Post(const std::vector<uintptr_t>& tags) {
  for (const uintptr_t tag : tags) FReceiver.PostMessage(kMmWomDone, FHandle, intptr_t(tag));
}

}  // namespace tvr
