#pragma once
// Our wave-output layer: a sound output device that takes buffers of voice in
// one of the formats of WaveFormat.h, plays them in order and hands each one
// back with a done notice.
//
// A caller opens the device for a format, prepares a buffer header for each
// buffer, writes (queues) it, and when the notice for it arrives unprepares
// it and releases the buffer. Reset hands back every queued buffer at once
// and drops whatever has not been heard yet. Every buffer written comes back
// exactly once, as the message kMmWomDone posted to the receiver given to
// Open (WParam: the device handle, LParam: the address of the buffer
// header); notices are handled on the receiver's thread, in the order the
// buffers were written. Only one device can be open in a process.
//
// Every call is made from the thread of the receiver (the window thread).

#include <cstdint>

#include "voicedec/WaveFormat.h"

namespace tvr {

class TMessageWindow;

using THWaveOut = uintptr_t;  // 0 is no device
inline constexpr uint32_t kMmWomDone = 0x3BD;
// Whether the sound server can be heard: posted when a device opens (also
// when none could be reached: it keeps trying in the background), when the
// server goes away, and when it is back (WParam: the device handle, LParam:
// kSoundGone or kSoundHeard). Buffers written while it is gone come back at
// once, unheard.
inline constexpr uint32_t kMmWomSound = 0x3BE;
enum : intptr_t { kSoundGone = 0, kSoundHeard = 1 };

// Result codes of the layer's calls.
enum TWaveResult : int {
  kWaveOk = 0,
  kWaveErrNoDevice = 1,       // no sound server, or no output device with that number
  kWaveErrAllocated = 2,      // this process already has a device open
  kWaveErrBadFormat = 3,      // not one of the voice formats, or the device refuses it
  kWaveErrStartFailed = 4,    // the sound server would not start playing
  kWaveErrInvalidHandle = 5,  // not the handle of the open device
  kWaveErrInvalidParam = 6,   // no header, or a header without data for its length
  kWaveErrUnprepared = 7,     // write of a header that is not prepared
  kWaveErrStillPlaying = 8,   // unprepare or prepare of a header that is queued
};

const char* WaveResultText(int result);

enum : uint32_t {
  kWaveHeaderPrepared = 0x02,  // set by PrepareHeader, cleared by UnprepareHeader
  // Set by the caller: the buffer goes on from the one before it (a slice
  // of a long block handed over ahead of time), and is due when that one
  // has played out, however early it is written.
  kWaveHeaderContinued = 0x1000,
};

// A buffer as the caller hands it to the device. The device reads Data only
// during Write; the caller keeps header and data alive until the buffer's
// done notice has been handled (or the device is closed and the notices
// handled).
struct TWaveHeader {
  uint8_t* Data = nullptr;
  uint32_t BufferLength = 0;
  uint32_t BytesRecorded = 0;
  uintptr_t User = 0;
  uint32_t Flags = 0;
  uint32_t Loops = 0;
  // When the buffer's first sample is due to be heard (steady clock,
  // microseconds), for a buffer handed over ahead of time: the layer puts
  // silence before it to keep it there. 0: as soon as it is written.
  int64_t DueUs = 0;
};

class TWaveOut {
 public:
  virtual ~TWaveOut() = default;
  // deviceId 0 is the default output device. Blocks of a compressed format
  // are decoded in front of the device. The receiver must outlive the open
  // device.
  virtual int Open(THWaveOut& handle, int deviceId, const TWaveFormatBlock& format, TMessageWindow* receiver) = 0;
  virtual int PrepareHeader(THWaveOut handle, TWaveHeader* header) = 0;
  // A header that is not prepared is left alone and the result is kWaveOk.
  virtual int UnprepareHeader(THWaveOut handle, TWaveHeader* header) = 0;
  // Queues the header's BufferLength bytes: the whole blocks among them
  // play, bytes after the last whole block are dropped.
  virtual int Write(THWaveOut handle, TWaveHeader* header) = 0;
  virtual int Reset(THWaveOut handle) = 0;
  // The periodic flush: drops only the voice that would be heard more than
  // about 100 ms after it was due (a buffer is due when it is written, or
  // when the one before it has played out if that is later); buffers cut to
  // nothing come back as by Reset, voice on time plays on. A layer that
  // cannot tell resets.
  virtual int CutLate(THWaveOut handle) { return Reset(handle); }
  // Samples of the written buffers played since open (a reset does not
  // start the count again).
  virtual int GetPosition(THWaveOut handle, uint64_t& samples) = 0;
  // Returns every buffer still queued, as Reset does, and closes.
  virtual int Close(THWaveOut handle) = 0;
  // Plays the voice written from now on at speed (0.25 to 4) with its pitch
  // kept; for this and every later device. A layer that cannot ignores it.
  virtual void SetSpeed(double speed) { (void)speed; }
  // Loudness from 0 (silent) to 1 (as recorded), at once; for this and
  // every later device.
  virtual void SetVolume(double volume) { (void)volume; }
  // The next count samples decoded from what is written are not played (a
  // playback resumed inside a block, after blocks decoded only to bring the
  // decoder's state to where it was). Close forgets it; a Reset (the flush
  // that keeps the voice from lagging) does not, as it comes before a write.
  virtual void DropSamples(int64_t count) { (void)count; }
};

// The process's sound output on the default output device: the sound
// server's own client library, or Qt Multimedia where TVR_VOICE_OUTPUT=qt
// (kept to measure against).
TWaveOut& SystemWaveOut();

}  // namespace tvr
