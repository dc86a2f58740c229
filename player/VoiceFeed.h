#pragma once
// Hands long voice records to the voice player a slice at a time, as the
// device plays them, so a record of hours of voice costs a few seconds of
// samples in memory and a slice of decoding on the window thread rather than
// all of it at once. Voice records that come while a long one is still being
// fed queue behind it here, in order, so the voice stays one stream.
//
// Window thread only. The payloads are read from the controller's file
// stream, which every reader positions before it reads.

#include <QTimer>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <vector>

namespace tvr {

class TFileStream;
class TVoicePlayer;

class TVoiceFeed {
 public:
  // Payloads up to this size are handed over whole; longer ones in slices of
  // about this size (whole voice blocks each), some 10 s of GSM voice.
  static constexpr int64_t kSliceBytes = 16 * 1024;
  // Slices queued on the device ahead of the speaker, at most.
  static constexpr size_t kSlicesAhead = 2;

  // A slice that could not be had: the exception, and the record it was of.
  using TFailHandler = std::function<void(const std::exception& error, size_t record)>;

  TVoiceFeed(TVoicePlayer& voice, TFailHandler onFail);

  // Whether a voice payload of that size goes through the feed rather than
  // straight to the voice player.
  bool Takes(int64_t payloadSize) const { return payloadSize > kSliceBytes || !FPending.empty(); }
  // Queues a voice record's payload: size bytes at offset in stream, which
  // must stay open until Clear. record is its index, for messages.
  void Add(TFileStream& stream, size_t record, int64_t offset, int64_t size);
  // Drops whatever has not been handed over yet (the voice was cut off).
  void Clear();
  bool Empty() const { return FPending.empty(); }

 private:
  struct TSpan {
    TFileStream* Stream = nullptr;
    size_t Record = 0;
    int64_t Offset = 0;  // of the next byte to hand over
    int64_t Left = 0;
    bool Started = false;  // its first slice has been handed over
  };
  // Hands over slices while the device has room for them.
  void Pump();
  void PumpSlices();

  TVoicePlayer& FVoice;
  TFailHandler FOnFail;
  std::deque<TSpan> FPending;
  std::vector<uint8_t> FSlice;
  QTimer FPumpTimer;
};

}  // namespace tvr
