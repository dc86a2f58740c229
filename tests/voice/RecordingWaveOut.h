#pragma once
// A recording double of the wave-output layer: notes every call, answers
// with the results a test sets, and behaves like the real layer where the
// voice player relies on it (writes need a prepared header; Reset and Close
// hand back every queued buffer as a done notice, in order; so does CutLate,
// as if all of it were late).

#include <QCoreApplication>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "voiceout/MessageWindow.h"
#include "voiceout/WaveOut.h"

namespace tvr::test {

struct TWaveCall {
  std::string Name;  // "Open", "Prepare", "Write", "Unprepare", "Reset", "CutLate", "Close"
  THWaveOut Handle = 0;
  TWaveHeader* Header = nullptr;
  std::vector<uint8_t> Bytes;  // Write: the buffer's bytes at the time of the call
  bool operator==(const TWaveCall&) const = default;
};

class TRecordingWaveOut : public TWaveOut {
 public:
  // The result the named call answers with from now on.
  std::map<std::string, int> Results;
  std::vector<TWaveCall> Calls;
  TWaveFormatBlock OpenedFormat{};
  int OpenedDevice = -1;
  std::deque<TWaveHeader*> Queued;

  int Open(THWaveOut& handle, int deviceId, const TWaveFormatBlock& format, TMessageWindow* receiver) override {
    Calls.push_back({"Open", 0, nullptr, {}});
    handle = 0;
    if (const int result = ResultOf("Open"); result != kWaveOk) return result;
    OpenedFormat = format;
    OpenedDevice = deviceId;
    FReceiver = receiver;
    FHandle = ++FLastHandle;
    handle = FHandle;
    return kWaveOk;
  }
  int PrepareHeader(THWaveOut handle, TWaveHeader* header) override {
    Calls.push_back({"Prepare", handle, header, {}});
    if (const int result = ResultOf("Prepare"); result != kWaveOk) return result;
    header->Flags |= kWaveHeaderPrepared;
    return kWaveOk;
  }
  int UnprepareHeader(THWaveOut handle, TWaveHeader* header) override {
    Calls.push_back({"Unprepare", handle, header, {}});
    if (const int result = ResultOf("Unprepare"); result != kWaveOk) return result;
    header->Flags &= ~kWaveHeaderPrepared;
    return kWaveOk;
  }
  int Write(THWaveOut handle, TWaveHeader* header) override {
    Calls.push_back({"Write", handle, header, {header->Data, header->Data + header->BufferLength}});
    if (const int result = ResultOf("Write"); result != kWaveOk) return result;
    if (!(header->Flags & kWaveHeaderPrepared)) return kWaveErrUnprepared;
    Queued.push_back(header);
    return kWaveOk;
  }
  int Reset(THWaveOut handle) override {
    Calls.push_back({"Reset", handle, nullptr, {}});
    if (handle != FHandle || handle == 0) return kWaveErrInvalidHandle;
    Complete(Queued.size());
    return kWaveOk;
  }
  // The periodic flush, on a device that has fallen behind: everything
  // queued is late and comes back.
  int CutLate(THWaveOut handle) override {
    Calls.push_back({"CutLate", handle, nullptr, {}});
    if (handle != FHandle || handle == 0) return kWaveErrInvalidHandle;
    Complete(Queued.size());
    return kWaveOk;
  }
  int GetPosition(THWaveOut, uint64_t& samples) override {
    samples = 0;
    return kWaveOk;
  }
  int Close(THWaveOut handle) override {
    Calls.push_back({"Close", handle, nullptr, {}});
    if (handle != FHandle || handle == 0) return kWaveErrInvalidHandle;
    Complete(Queued.size());
    FHandle = 0;
    return kWaveOk;
  }

  // The device has played the first count queued buffers: their notices go
  // to the receiver.
  void Complete(std::size_t count) {
    for (std::size_t i = 0; i < count && !Queued.empty(); ++i) {
      FReceiver->PostMessage(kMmWomDone, FHandle, reinterpret_cast<intptr_t>(Queued.front()));
      Queued.pop_front();
    }
  }

  std::vector<std::string> CallNames() const {
    std::vector<std::string> names;
    for (const TWaveCall& call : Calls) names.push_back(call.Name);
    return names;
  }
  bool IsOpen() const { return FHandle != 0; }

 private:
  int ResultOf(const std::string& name) const {
    const auto found = Results.find(name);
    return found == Results.end() ? kWaveOk : found->second;
  }

  TMessageWindow* FReceiver = nullptr;
  THWaveOut FHandle = 0;
  THWaveOut FLastHandle = 0;
};

// Handles every message posted so far on this (the window) thread.
inline void HandlePostedMessages() { QCoreApplication::sendPostedEvents(); }

}  // namespace tvr::test
