#pragma once
// Plays blocks of compressed voice on the sound device as the playback loop
// hands them over: each block becomes one device buffer, taken back and
// released when the device has played it. So that the voice cannot fall far
// behind the pictures, the device's queue is flushed of late voice every
// ResetInterval blocks. Device failures are reported through OnError, never raised.
//
// Everything runs on the window thread: the device's done notices arrive as
// messages on a hidden receiver and are handled when the window thread
// processes its events.

#include <QObject>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "voiceout/MessageWindow.h"
#include "voicedec/WaveFormat.h"

namespace tvr {

class TWaveOut;

// A played buffer has come back; the handler owns Data (Size bytes).
using TVoiceDataEvent = std::function<void(QObject* Sender, std::unique_ptr<uint8_t[]> Data, uint32_t Size)>;
using TVoiceNotifyEvent = std::function<void(QObject* Sender)>;
using TVoiceErrorEvent = std::function<void(QObject* Sender, int ErrorCode, const QString& ErrorMsg)>;
// Whether the sound server can be heard (see kMmWomSound): told when a device
// opens and whenever that changes.
using TVoiceSoundEvent = std::function<void(QObject* Sender, bool Heard)>;

class TVoicePlayer : public QObject {
  Q_OBJECT
  Q_PROPERTY(tvr::TSelectCodec Codec READ Codec WRITE SetCodec)
  Q_PROPERTY(int ResetInterval READ ResetInterval WRITE SetResetInterval)

 public:
  // Plays on the process's sound output.
  explicit TVoicePlayer(QObject* owner = nullptr);
  // Plays on the given output layer, which must outlive the player.
  explicit TVoicePlayer(TWaveOut& waveOut, QObject* owner = nullptr);
  ~TVoicePlayer() override;

  // Opens the device for Codec unless one is open in the process already.
  // On failure OnError gets -1 and "WaveOutOpen error<result code>".
  void Open();
  // Queues a copy of Size bytes of Data; does nothing when no device is
  // open. The caller keeps its block.
  void Play(const void* Data, uint32_t Size);
  // Queues the next slice of the block the last Play started, as Play does,
  // but as part of that block: it does not count towards ResetInterval.
  void PlayContinued(const void* Data, uint32_t Size);
  // Queues a block as Play does, but one that waited its turn behind the
  // voice queued before it (a record held in the voice feed behind a long
  // one): it is due when that voice has played out, not when it is handed
  // over.
  void PlayAfterQueued(const void* Data, uint32_t Size);
  // Queues a block as Play does, handed over ahead of time: it is due at
  // dueUs (steady clock, microseconds), and silence comes before it.
  void PlayAt(const void* Data, uint32_t Size, int64_t dueUs);
  // Closes the device if one is open; buffers still queued come back and
  // are released without OnNewData.
  void Close();
  // Closes the device once every buffer queued on it has played, so the
  // last block is heard to its end; meanwhile done notices arrive and
  // OnNewData fires as usual. An Open before then cuts what is left and goes
  // on with the device; a Play keeps the device open and queues after it; a
  // Close cuts at once.
  void CloseWhenDrained();
  // The voice's speed (0.25 to 4, pitch kept) and loudness (0 to 1), on
  // the output layer: for the device open now and every later one.
  void SetSpeed(double speed);
  void SetVolume(double volume);
  // The next count samples decoded from what is played next are dropped.
  void DropSamples(int64_t count);
  // True while a CloseWhenDrained waits for the queued voice.
  bool Draining() const { return FDraining; }

  TSelectCodec Codec() const { return FCodec; }
  void SetCodec(TSelectCodec value) { FCodec = value; }
  // Blocks between flushes of the device queue; -1 never flushes.
  int ResetInterval() const { return FResetInterval; }
  void SetResetInterval(int value) { FResetInterval = value; }

  const TVoiceDataEvent& OnNewData() const { return FOnNewData; }
  void SetOnNewData(TVoiceDataEvent value) { FOnNewData = std::move(value); }
  // Fires when a block has been handed to the device, not when it is heard.
  const TVoiceNotifyEvent& OnDataPlayed() const { return FOnDataPlayed; }
  void SetOnDataPlayed(TVoiceNotifyEvent value) { FOnDataPlayed = std::move(value); }
  const TVoiceErrorEvent& OnError() const { return FOnError; }
  void SetOnError(TVoiceErrorEvent value) { FOnError = std::move(value); }
  const TVoiceSoundEvent& OnSound() const { return FOnSound; }
  void SetOnSound(TVoiceSoundEvent value) { FOnSound = std::move(value); }

  // True while this instance has the device open.
  bool Opened() const { return FOpened; }
  // Blocks queued since the last flush; kept across Open and Close.
  int BufferCount() const { return FBufferCount; }
  // Buffers of all players handed to the device and not yet back.
  static std::size_t BuffersInFlight();

 protected:
  // The hidden receiver's window procedure: dispatches by message number.
  virtual void WndProc(TMessage& Message);

 private:
  void MmWomDone(TMessage& Message);
  void Queue(const void* Data, uint32_t Size, bool newBlock, bool continued, int64_t dueUs = 0);
  void CloseIfDrained();
  TMessageWindow& Window();
  void DoError(int code, const QString& message);

  // All fields are used on the window thread only.
  bool FOpened = false;
  bool FDraining = false;  // a CloseWhenDrained waits for the last done notice
  int FBufferCount = 0;
  int FResetInterval = 100;
  std::unique_ptr<TMessageWindow> FWindow;  // created on first need
  TSelectCodec FCodec = TSelectCodec::GSM610;
  TVoiceDataEvent FOnNewData;
  TVoiceNotifyEvent FOnDataPlayed;
  TVoiceErrorEvent FOnError;
  TVoiceSoundEvent FOnSound;
  TWaveOut& FWaveOut;  // the layer Open uses
};

}  // namespace tvr
