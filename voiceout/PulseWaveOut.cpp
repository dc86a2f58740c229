// The process's sound output on the sound server's own asynchronous client
// library (PulseAudio's; PipeWire serves it too). A written buffer is decoded
// on the window thread and handed to the server at once, whole: the queue
// lives in the server and plays whatever our threads are doing. The server's
// thread of ours (its threaded main loop) only learns how far the stream has
// been heard, a few times a second while voice is queued, and posts each
// buffer's done notice once it has been heard to its end.
//
// A server that goes away (or was never there) is said to the receiver, and
// the loop thread tries again every half second, on its own: the window
// thread never waits for it. Voice written meanwhile comes back at once.

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "voiceout/MessageWindow.h"
#include "voiceout/QueuedVoice.h"
#include "voiceout/VoiceStage.h"
#include "voiceout/WaveOutLayers.h"

namespace tvr {

namespace {

constexpr int kRate = 8000;
constexpr uint32_t kBytesPerMs = kRate * 2 / 1000;
// What the server is asked to keep ahead of the speaker. It is short, so a
// record that finds the stream idle is heard at once; voice written beyond
// it is room in the server's queue, not delay.
constexpr uint32_t kTargetMs = 40;
// The stream starts (and starts again after running dry) once this much is
// queued: less than one voice block.
constexpr uint32_t kStartMs = 10;
// How often the heard position is asked for while voice is queued: often
// enough for the notices, seldom enough to cost nothing on a still screen.
constexpr int kTickMs = 50;
// Voice heard later than this after it was due is cut by the periodic flush.
constexpr int64_t kLateBoundUs = 100000;
// How far behind the voice before it a record handed over may wait its turn
// (see QueuedVoice.h): longer than a stall of the window thread on a busy
// desktop, so that catching up after one loses no word.
constexpr int64_t kWaitAllowanceUs = 400000;
// Silence written ahead of voice that finds the stream run dry (or new): the
// server counts the time the stream waited against the first samples written
// after it, up to about 19 ms on a null sink, so they must not be voice. As
// much silence as the wait, and a little more for the news of it to reach
// us, up to kLeadSamples; a record that comes just in time waits behind a
// few milliseconds of silence only.
constexpr int64_t kLeadSamples = kRate * 30 / 1000;
constexpr int64_t kLeadMarginUs = 5000;
// How often a server that is gone is looked for again.
constexpr int kRetryMs = 500;
// The most silence put before a buffer handed over ahead of its time.
constexpr int64_t kMostAheadUs = 3000000;

int64_t NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class TLoopLock {
 public:
  explicit TLoopLock(pa_threaded_mainloop* loop) : FLoop(loop) { pa_threaded_mainloop_lock(FLoop); }
  ~TLoopLock() { pa_threaded_mainloop_unlock(FLoop); }
  TLoopLock(const TLoopLock&) = delete;
  TLoopLock& operator=(const TLoopLock&) = delete;

 private:
  pa_threaded_mainloop* FLoop;
};

// One open device: the connection to the server, its stream and what is
// queued on it. Made and ended on the window thread; the fields marked
// "loop" are touched only under the main loop's lock (its callbacks hold it).
class TPulseDevice {
 public:
  TPulseDevice(const TWaveFormat& format, TMessageWindow& receiver, THWaveOut handle, float volume)
      : Stage(format), FReceiver(receiver), FHandle(handle), FVolume(volume) {}
  ~TPulseDevice();

  // kWaveOk, kWaveErrNoDevice or kWaveErrStartFailed.
  int Start();
  void Write(const std::vector<int16_t>& samples, uintptr_t tag, bool continued, int64_t dueUs);
  // The server can be heard now; when not, a written buffer comes back at
  // once, and there is nothing to decode it for.
  bool Reachable();
  // Hands the buffer back unheard.
  void Refuse(uintptr_t tag);
  // Every queued buffer comes back now; the stream starts again empty.
  void Reset();
  void CutLate();
  uint64_t VoicePlayed();
  void SetVolume(float volume);
  bool Contains(uintptr_t tag);
  // Hands back what is queued and leaves the server.
  void Stop();

  const THWaveOut& Handle() const { return FHandle; }
  TVoiceStage Stage;  // window thread

 private:
  // Waits for the server (window thread, loop locked).
  bool Connect();
  bool ConnectStream();
  // Asks for a new playback stream without waiting for it.
  bool RequestStream();
  void DisconnectStream();
  void DisconnectContext();
  // The server or the stream is gone: what is queued comes back, the
  // receiver is told, and the server is looked for again.
  void Lost();
  // A new playback stream is ready: the stream starts from nothing.
  void StreamReady();
  void ArmRetry();
  void OnRetry();
  void Say(intptr_t sound);
  // Asks the server how far the stream has been heard and waits for it.
  void UpdateHeardNow();
  void ReadHeard();
  // The silence to write ahead of voice written now: none while the stream
  // plays; when the server said it ran dry, as long as it has waited; when
  // the heard position of the last look, carried on at the stream's pace, is
  // past its end (the server's word may still be on its way), the most.
  int64_t Lead() const;
  void WritePending();
  void ArmTick();
  void OnTick();
  void Post(const std::vector<uintptr_t>& tags);

  static void ContextState(pa_context*, void* self);
  static void StreamState(pa_stream*, void* self);
  static void Underflow(pa_stream*, void* self);
  static void TickFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void RetryFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self);
  static void TimingDone(pa_stream*, int, void* self);
  static void OperationDone(pa_stream*, int, void* self);

  TMessageWindow& FReceiver;
  const THWaveOut FHandle;
  float FVolume;                                 // window thread
  pa_threaded_mainloop* FLoop = nullptr;         // window thread: made in Start, freed in the destructor
  pa_context* FContext = nullptr;                // loop
  pa_stream* FStream = nullptr;                  // loop
  pa_time_event* FTick = nullptr;                // loop
  bool FTickArmed = false;                       // loop
  bool FFailed = false;                          // loop: the server or the stream is gone
  bool FStarted = false;                         // loop: Start has returned; failures are news
  bool FReconnecting = false;                    // loop: a new context or stream is on its way
  pa_time_event* FRetry = nullptr;               // loop
  bool FRetryArmed = false;                      // loop
  intptr_t FSaid = -1;                           // loop: what the receiver was told last
  TQueuedVoice FQueue{kRate, kWaitAllowanceUs};  // loop
  std::vector<int16_t> FPending;                 // loop: queued, not yet in the server (it had no room)
  int64_t FHeard = 0;                            // loop: stream position heard at the last look
  int64_t FHeardAtUs = 0;                        // loop: when that look was
  bool FRanDry = true;                           // loop: the server said the stream ran dry since the last write
  int64_t FRanDryAtUs = 0;                       // loop: when it said so
};

TPulseDevice::~TPulseDevice() {
  if (!FLoop) return;
  {
    TLoopLock lock(FLoop);
    DisconnectStream();
    if (FTick) pa_threaded_mainloop_get_api(FLoop)->time_free(FTick);
    FTick = nullptr;
    if (FRetry) pa_threaded_mainloop_get_api(FLoop)->time_free(FRetry);
    FRetry = nullptr;
    DisconnectContext();
  }
  pa_threaded_mainloop_stop(FLoop);
  pa_threaded_mainloop_free(FLoop);
}

void TPulseDevice::ContextState(pa_context* context, void* self) {
  auto* device = static_cast<TPulseDevice*>(self);
  const pa_context_state_t state = pa_context_get_state(context);
  if (context == device->FContext && device->FStarted) {
    if (!PA_CONTEXT_IS_GOOD(state)) {
      device->Lost();
    } else if (state == PA_CONTEXT_READY && device->FReconnecting && !device->FStream) {
      if (!device->RequestStream()) device->Lost();
    }
  }
  pa_threaded_mainloop_signal(device->FLoop, 0);
}

void TPulseDevice::Underflow(pa_stream* stream, void* self) {
  auto* device = static_cast<TPulseDevice*>(self);
  if (stream != device->FStream) return;
  device->FRanDry = true;
  device->FRanDryAtUs = NowUs();
}

void TPulseDevice::StreamState(pa_stream* stream, void* self) {
  auto* device = static_cast<TPulseDevice*>(self);
  const pa_stream_state_t state = pa_stream_get_state(stream);
  if (stream == device->FStream && device->FStarted) {
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
      device->Lost();
    } else if (state == PA_STREAM_READY && device->FReconnecting) {
      device->FReconnecting = false;
      device->StreamReady();
      device->Say(kSoundHeard);
    }
  }
  pa_threaded_mainloop_signal(device->FLoop, 0);
}

int TPulseDevice::Start() {
  FLoop = pa_threaded_mainloop_new();
  if (!FLoop) return kWaveErrNoDevice;
  if (pa_threaded_mainloop_start(FLoop) < 0) return kWaveErrNoDevice;
  TLoopLock lock(FLoop);
  // A server that is not there is no failure to open: the device says so
  // and keeps looking for one.
  const bool connected = Connect() && ConnectStream();
  FStarted = true;
  if (connected) {
    Say(kSoundHeard);
  } else {
    Lost();
  }
  return kWaveOk;
}

bool TPulseDevice::Connect() {
  FContext = pa_context_new(pa_threaded_mainloop_get_api(FLoop), "Tevrin Player");
  if (!FContext) return false;
  pa_context_set_state_callback(FContext, &ContextState, this);
  if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
  for (;;) {
    const pa_context_state_t state = pa_context_get_state(FContext);
    if (state == PA_CONTEXT_READY) return true;
    if (!PA_CONTEXT_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(FLoop);
  }
}

void TPulseDevice::DisconnectContext() {
  if (!FContext) return;
  pa_context_set_state_callback(FContext, nullptr, nullptr);
  pa_context_disconnect(FContext);
  pa_context_unref(FContext);
  FContext = nullptr;
  // The tick belongs to the context that made it.
  FTick = nullptr;
  FTickArmed = false;
}

void TPulseDevice::Say(intptr_t sound) {
  if (FSaid == sound) return;
  FSaid = sound;
  FReceiver.PostMessage(kMmWomSound, FHandle, sound);
}

void TPulseDevice::Lost() {
  FFailed = true;
  FReconnecting = false;
  FPending.clear();
  Post(FQueue.TakeAll(FHeard));
  Say(kSoundGone);
  ArmRetry();
}

void TPulseDevice::ArmRetry() {
  if (FRetryArmed) return;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(FLoop);
  timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, pa_usec_t(kRetryMs) * 1000);
  if (FRetry) {
    api->time_restart(FRetry, &when);
  } else {
    FRetry = api->time_new(api, &when, &RetryFired, this);
  }
  FRetryArmed = FRetry != nullptr;
}

void TPulseDevice::RetryFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  static_cast<TPulseDevice*>(self)->OnRetry();
}

void TPulseDevice::OnRetry() {
  FRetryArmed = false;
  if (!FFailed) return;
  // Out of a callback of theirs, the old connection can go.
  DisconnectStream();
  if (FTick) pa_threaded_mainloop_get_api(FLoop)->time_free(FTick);
  DisconnectContext();
  FReconnecting = true;
  FContext = pa_context_new(pa_threaded_mainloop_get_api(FLoop), "Tevrin Player");
  if (!FContext) {
    ArmRetry();
    return;
  }
  pa_context_set_state_callback(FContext, &ContextState, this);
  if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) ArmRetry();
  // What follows comes through the context's and the stream's states.
}

bool TPulseDevice::RequestStream() {
  const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
  FStream = pa_stream_new(FContext, "Voice", &format, nullptr);
  if (!FStream) return false;
  pa_stream_set_state_callback(FStream, &StreamState, this);
  pa_stream_set_underflow_callback(FStream, &Underflow, this);
  pa_buffer_attr attr{};
  attr.maxlength = uint32_t(-1);
  attr.tlength = kTargetMs * kBytesPerMs;
  attr.prebuf = kStartMs * kBytesPerMs;
  attr.minreq = uint32_t(-1);
  attr.fragsize = uint32_t(-1);
  pa_cvolume volume;
  pa_cvolume_set(&volume, 1, pa_sw_volume_from_linear(FVolume));
  return pa_stream_connect_playback(FStream, nullptr, &attr, PA_STREAM_NOFLAGS, &volume, nullptr) >= 0;
}

bool TPulseDevice::ConnectStream() {
  if (!RequestStream()) return false;
  for (;;) {
    const pa_stream_state_t state = pa_stream_get_state(FStream);
    if (state == PA_STREAM_READY) break;
    if (!PA_STREAM_IS_GOOD(state)) return false;
    pa_threaded_mainloop_wait(FLoop);
  }
  StreamReady();
  return true;
}

void TPulseDevice::StreamReady() {
  FFailed = false;
  FRanDry = true;
  FRanDryAtUs = NowUs() - 1000000;  // a new stream: the whole lead
  FHeard = 0;
  FHeardAtUs = NowUs();
}

void TPulseDevice::DisconnectStream() {
  if (!FStream) return;
  pa_stream_set_state_callback(FStream, nullptr, nullptr);
  pa_stream_set_underflow_callback(FStream, nullptr, nullptr);
  pa_stream_disconnect(FStream);
  pa_stream_unref(FStream);
  FStream = nullptr;
}

bool TPulseDevice::Reachable() {
  TLoopLock lock(FLoop);
  return !FFailed && FStream;
}

void TPulseDevice::Refuse(uintptr_t tag) { Post({tag}); }

void TPulseDevice::Write(const std::vector<int16_t>& samples, uintptr_t tag, bool continued, int64_t dueUs) {
  TLoopLock lock(FLoop);
  if (FFailed || !FStream) {
    Post({tag});
    return;
  }

  const int64_t now = NowUs();
  int64_t lead = FPending.empty() ? Lead() : 0;
  if (dueUs > 0 && !continued) {
    // Handed over ahead of time: silence until it is due, counted from when
    // what is queued before it will have been heard.
    const int64_t heardNow = std::min(FQueue.End(), FHeard + std::max<int64_t>(0, now - FHeardAtUs) * kRate / 1000000);
    const int64_t endUs = now + (FQueue.End() - heardNow) * 1000000 / kRate;
    const int64_t aheadUs = std::min(dueUs - endUs, kMostAheadUs);
    if (aheadUs > 0) lead = std::max(lead, aheadUs * kRate / 1000000);
  }
  FRanDry = false;
  FQueue.Add(tag, samples.data(), samples.size(), now, continued, lead, dueUs);
  FPending.insert(FPending.end(), std::size_t(lead), int16_t(0));
  FPending.insert(FPending.end(), samples.begin(), samples.end());
  WritePending();
  ArmTick();
}

void TPulseDevice::WritePending() {
  if (FPending.empty() || FFailed || !FStream) return;
  // The server's queue holds up to its maximum length; what does not fit
  // now goes in as the stream is heard.
  const pa_buffer_attr* attr = pa_stream_get_buffer_attr(FStream);
  const int64_t written = FQueue.End() - int64_t(FPending.size());
  const int64_t room = (attr ? int64_t(attr->maxlength) / 2 : 0) - (written - FHeard) - int64_t(kRate) / 4;
  const std::size_t count = std::size_t(std::clamp<int64_t>(room, 0, int64_t(FPending.size())));
  if (count == 0) return;
  if (pa_stream_write(FStream, FPending.data(), count * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE) < 0) {
    FFailed = true;
    return;
  }
  FPending.erase(FPending.begin(), FPending.begin() + std::ptrdiff_t(count));
}

void TPulseDevice::ArmTick() {
  if (FTickArmed || !FContext) return;
  const pa_usec_t when = pa_rtclock_now() + pa_usec_t(kTickMs) * 1000;
  if (FTick) {
    pa_context_rttime_restart(FContext, FTick, when);
  } else {
    FTick = pa_context_rttime_new(FContext, when, &TickFired, this);
  }
  FTickArmed = FTick != nullptr;
}

void TPulseDevice::TickFired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
  static_cast<TPulseDevice*>(self)->OnTick();
}

void TPulseDevice::OnTick() {
  FTickArmed = false;
  if (FFailed || !FStream) {
    // Nothing queued will ever be heard.
    FPending.clear();
    Post(FQueue.TakeAll(FHeard));
    return;
  }
  pa_operation* operation = pa_stream_update_timing_info(FStream, &TimingDone, this);
  if (operation) {
    pa_operation_unref(operation);
  } else {
    Lost();
  }
}

void TPulseDevice::TimingDone(pa_stream* stream, int, void* self) {
  auto* device = static_cast<TPulseDevice*>(self);
  if (stream != device->FStream) return;
  device->ReadHeard();
  device->Post(device->FQueue.TakePlayed(device->FHeard));
  device->WritePending();
  if (!device->FQueue.Empty()) device->ArmTick();
}

void TPulseDevice::ReadHeard() {
  pa_usec_t usec = 0;
  if (FStream && pa_stream_get_time(FStream, &usec) == 0) {
    FHeard = std::max(FHeard, int64_t(usec * kRate / 1000000));
  }
  FHeardAtUs = NowUs();
}

int64_t TPulseDevice::Lead() const {
  const int64_t now = NowUs();
  if (FRanDry) return std::min(kLeadSamples, (now - FRanDryAtUs + kLeadMarginUs) * kRate / 1000000);
  const int64_t since = std::max<int64_t>(0, now - FHeardAtUs) * kRate / 1000000;
  return FQueue.End() <= FHeard + since ? kLeadSamples : 0;
}

void TPulseDevice::OperationDone(pa_stream*, int, void* self) {
  pa_threaded_mainloop_signal(static_cast<TPulseDevice*>(self)->FLoop, 0);
}

void TPulseDevice::UpdateHeardNow() {
  if (!FStream || FFailed) return;
  pa_operation* operation = pa_stream_update_timing_info(FStream, &OperationDone, this);
  if (!operation) return;
  while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(FLoop);
  pa_operation_unref(operation);
  ReadHeard();
}

void TPulseDevice::Reset() {
  TLoopLock lock(FLoop);
  UpdateHeardNow();
  FPending.clear();
  Post(FQueue.TakeAll(FHeard));
  if (FFailed) return;  // the retry makes the stream
  // A new stream, so that nothing the server still held is heard.
  DisconnectStream();
  if (!ConnectStream()) Lost();
}

void TPulseDevice::CutLate() {
  TLoopLock lock(FLoop);
  if (FFailed || !FStream) return;
  UpdateHeardNow();
  const TQueuedVoice::TCut cut = FQueue.CutLate(FHeard, NowUs(), kLateBoundUs, kLeadSamples);
  if (!cut.Cut) return;
  Post(cut.Done);
  DisconnectStream();
  if (!ConnectStream()) {
    Lost();
    return;
  }
  FPending.assign(std::size_t(kLeadSamples), int16_t(0));
  const std::vector<int16_t> kept = FQueue.Kept();
  FPending.insert(FPending.end(), kept.begin(), kept.end());
  WritePending();
  ArmTick();
}

uint64_t TPulseDevice::VoicePlayed() {
  TLoopLock lock(FLoop);
  return FQueue.VoicePlayed(FHeard);
}

bool TPulseDevice::Contains(uintptr_t tag) {
  TLoopLock lock(FLoop);
  return FQueue.Contains(tag);
}

void TPulseDevice::SetVolume(float volume) {
  FVolume = volume;
  TLoopLock lock(FLoop);
  if (!FStream || FFailed) return;
  pa_cvolume levels;
  pa_cvolume_set(&levels, 1, pa_sw_volume_from_linear(volume));
  if (pa_operation* operation =
          pa_context_set_sink_input_volume(FContext, pa_stream_get_index(FStream), &levels, nullptr, nullptr)) {
    pa_operation_unref(operation);
  }
}

void TPulseDevice::Stop() {
  TLoopLock lock(FLoop);
  UpdateHeardNow();
  FPending.clear();
  Post(FQueue.TakeAll(FHeard));
  DisconnectStream();
  if (FRetry) pa_threaded_mainloop_get_api(FLoop)->time_free(FRetry);
  FRetry = nullptr;
  FRetryArmed = false;
  FFailed = true;  // nothing more is looked for
  FStarted = false;
}

void TPulseDevice::Post(const std::vector<uintptr_t>& tags) {
  for (const uintptr_t tag : tags) FReceiver.PostMessage(kMmWomDone, FHandle, intptr_t(tag));
}

class TPulseWaveOut final : public TWaveOut {
 public:
  int Open(THWaveOut& handle, int deviceId, const TWaveFormatBlock& formatBlock, TMessageWindow* receiver) override;
  int PrepareHeader(THWaveOut handle, TWaveHeader* header) override;
  int UnprepareHeader(THWaveOut handle, TWaveHeader* header) override;
  int Write(THWaveOut handle, TWaveHeader* header) override;
  int Reset(THWaveOut handle) override;
  int CutLate(THWaveOut handle) override;
  int GetPosition(THWaveOut handle, uint64_t& samples) override;
  int Close(THWaveOut handle) override;
  void SetSpeed(double speed) override { FSpeed = speed; }
  void SetVolume(double volume) override;
  void DropSamples(int64_t count) override { FDropNext = count > 0 ? count : 0; }

 private:
  bool IsOpen(THWaveOut handle) const { return FDevice && handle != 0 && handle == FDevice->Handle(); }

  // All fields: window thread.
  std::unique_ptr<TPulseDevice> FDevice;
  THWaveOut FLastHandle = 0;
  double FSpeed = 1.0;
  float FVolume = 1.0f;
  int64_t FDropNext = 0;  // decoded samples still to drop
};

int TPulseWaveOut::Open(THWaveOut& handle, int deviceId, const TWaveFormatBlock& formatBlock,
                        TMessageWindow* receiver) {
  handle = 0;
  if (FDevice) return kWaveErrAllocated;
  if (!receiver) return kWaveErrInvalidParam;
  const std::optional<TWaveFormat> format = ParseWaveFormatBlock(formatBlock);
  if (!format) return kWaveErrBadFormat;
  std::unique_ptr<TPulseDevice> device;
  try {
    device = std::make_unique<TPulseDevice>(*format, *receiver, FLastHandle + 1, FVolume);
  } catch (const EVoiceFormatError&) {
    return kWaveErrBadFormat;
  }
  if (deviceId != 0) return kWaveErrNoDevice;
  if (const int result = device->Start(); result != kWaveOk) return result;
  FDevice = std::move(device);
  handle = ++FLastHandle;
  return kWaveOk;
}

int TPulseWaveOut::PrepareHeader(THWaveOut handle, TWaveHeader* header) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  if (!header || (header->BufferLength > 0 && !header->Data)) return kWaveErrInvalidParam;
  if (FDevice->Contains(uintptr_t(header))) return kWaveErrStillPlaying;
  header->Flags |= kWaveHeaderPrepared;
  return kWaveOk;
}

int TPulseWaveOut::UnprepareHeader(THWaveOut handle, TWaveHeader* header) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  if (!header) return kWaveErrInvalidParam;
  if (!(header->Flags & kWaveHeaderPrepared)) return kWaveOk;
  if (FDevice->Contains(uintptr_t(header))) return kWaveErrStillPlaying;
  header->Flags &= ~kWaveHeaderPrepared;
  return kWaveOk;
}

int TPulseWaveOut::Write(THWaveOut handle, TWaveHeader* header) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  if (!header || (header->BufferLength > 0 && !header->Data)) return kWaveErrInvalidParam;
  if (!(header->Flags & kWaveHeaderPrepared)) return kWaveErrUnprepared;
  if (FDevice->Contains(uintptr_t(header))) return kWaveErrStillPlaying;
  if (!FDevice->Reachable()) {
    FDevice->Refuse(uintptr_t(header));
    return kWaveOk;
  }
  const std::vector<int16_t>& samples = FDevice->Stage.Process(header->Data, header->BufferLength, FSpeed, FDropNext);
  FDevice->Write(samples, uintptr_t(header), (header->Flags & kWaveHeaderContinued) != 0, header->DueUs);
  return kWaveOk;
}

int TPulseWaveOut::Reset(THWaveOut handle) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  FDevice->Reset();
  FDevice->Stage.Reset();
  return kWaveOk;
}

int TPulseWaveOut::CutLate(THWaveOut handle) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  FDevice->CutLate();
  return kWaveOk;
}

int TPulseWaveOut::GetPosition(THWaveOut handle, uint64_t& samples) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  samples = FDevice->VoicePlayed();
  return kWaveOk;
}

int TPulseWaveOut::Close(THWaveOut handle) {
  if (!IsOpen(handle)) return kWaveErrInvalidHandle;
  FDropNext = 0;
  FDevice->Stop();
  FDevice.reset();
  return kWaveOk;
}

void TPulseWaveOut::SetVolume(double volume) {
  FVolume = static_cast<float>(std::clamp(volume, 0.0, 1.0));
  if (FDevice) FDevice->SetVolume(FVolume);
}

}  // namespace

TWaveOut& PulseWaveOut() {
  static TPulseWaveOut waveOut;
  return waveOut;
}

}  // namespace tvr
