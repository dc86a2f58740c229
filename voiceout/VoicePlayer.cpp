#include "voiceout/VoicePlayer.h"

#include <cstring>
#include <unordered_map>

#include "voiceout/WaveOut.h"

namespace tvr {

namespace {

struct TVoiceBuffer {
  TWaveHeader Header;
  std::unique_ptr<uint8_t[]> Data;
};

// The one device of the process, shared by every player. Window thread only.
struct TVoiceDevice {
  THWaveOut Handle = 0;
  // The layer Handle came from; kept after a close so that a player whose
  // handler closed the device in the middle of a call gets the layer's
  // refusal rather than no layer at all.
  TWaveOut* Layer = nullptr;
  // Buffers handed to the device, owned here until their done notice has
  // been handled (whichever player's receiver it reaches).
  std::unordered_map<const TWaveHeader*, std::unique_ptr<TVoiceBuffer>> Buffers;
};

TVoiceDevice& Device() {
  static TVoiceDevice device;
  return device;
}

}  // namespace

void TVoicePlayer::SetSpeed(double speed) { FWaveOut.SetSpeed(speed); }

void TVoicePlayer::SetVolume(double volume) { FWaveOut.SetVolume(volume); }

void TVoicePlayer::DropSamples(int64_t count) { FWaveOut.DropSamples(count); }

std::size_t TVoicePlayer::BuffersInFlight() { return Device().Buffers.size(); }

TVoicePlayer::TVoicePlayer(QObject* owner) : TVoicePlayer(SystemWaveOut(), owner) {}

TVoicePlayer::TVoicePlayer(TWaveOut& waveOut, QObject* owner) : QObject(owner), FWaveOut(waveOut) {}

TVoicePlayer::~TVoicePlayer() {
  // A device left open would keep sending its notices to a receiver that is
  // about to go; close it, and release what the close handed back.
  if (FOpened) Close();
  if (FWindow) FWindow->DeliverPending();
}

TMessageWindow& TVoicePlayer::Window() {
  if (!FWindow) FWindow = std::make_unique<TMessageWindow>([this](TMessage& message) { WndProc(message); });
  return *FWindow;
}

void TVoicePlayer::DoError(int code, const QString& message) {
  if (FOnError) FOnError(this, code, message);
}

void TVoicePlayer::Open() {
  TVoiceDevice& device = Device();
  if (FDraining) {
    // A new playback must not begin behind the tail of the last one.
    FDraining = false;
    device.Layer->Reset(device.Handle);
    return;
  }
  if (device.Handle != 0) return;
  const TWaveFormatBlock format = BuildWaveFormatBlock(VoiceFormat(FCodec));
  THWaveOut handle = 0;
  const int result = FWaveOut.Open(handle, 0, format, &Window());
  if (result != kWaveOk) {
    DoError(-1, QStringLiteral("WaveOutOpen error") + QString::number(result));
    return;
  }
  device.Handle = handle;
  device.Layer = &FWaveOut;
  FOpened = true;
}

void TVoicePlayer::Play(const void* Data, uint32_t Size) { Queue(Data, Size, true, false); }

void TVoicePlayer::PlayContinued(const void* Data, uint32_t Size) { Queue(Data, Size, false, true); }

void TVoicePlayer::PlayAfterQueued(const void* Data, uint32_t Size) { Queue(Data, Size, true, true); }

void TVoicePlayer::PlayAt(const void* Data, uint32_t Size, int64_t dueUs) { Queue(Data, Size, true, false, dueUs); }

void TVoicePlayer::Queue(const void* Data, uint32_t Size, bool newBlock, bool continued, int64_t dueUs) {
  TVoiceDevice& device = Device();
  if (device.Handle == 0) return;
  FDraining = false;

  if (newBlock) {
    ++FBufferCount;
    if (FResetInterval != -1 && FBufferCount > FResetInterval) {
      // The flush keeps the voice from lagging behind the pictures: it cuts
      // only what is late, never voice that is on time.
      device.Layer->CutLate(device.Handle);
      FBufferCount = 0;
    }
  }

  auto buffer = std::make_unique<TVoiceBuffer>();
  buffer->Data = std::make_unique<uint8_t[]>(Size);
  if (Size > 0) std::memcpy(buffer->Data.get(), Data, Size);
  TWaveHeader* header = &buffer->Header;
  header->Data = buffer->Data.get();
  header->BufferLength = Size;
  header->BytesRecorded = Size;
  header->User = 0;
  header->Flags = continued ? kWaveHeaderContinued : 0;
  header->Loops = 0;
  header->DueUs = dueUs;
  device.Buffers.emplace(header, std::move(buffer));

  bool queued = true;
  if (device.Layer->PrepareHeader(device.Handle, header) != kWaveOk) {
    queued = false;
    DoError(-2, QStringLiteral("WaveOutPrepareHeader error"));
  }
  if (device.Layer->Write(device.Handle, header) != kWaveOk) {
    queued = false;
    DoError(-3, QStringLiteral("WaveOutWrite error"));
  }
  // The device never hands back a buffer it did not queue.
  if (!queued) device.Buffers.erase(header);
  if (FOnDataPlayed) FOnDataPlayed(this);
}

void TVoicePlayer::Close() {
  TVoiceDevice& device = Device();
  FDraining = false;
  if (device.Handle == 0) return;
  FOpened = false;
  device.Layer->Reset(device.Handle);
  device.Layer->Close(device.Handle);
  device.Handle = 0;
}

void TVoicePlayer::CloseWhenDrained() {
  if (!FOpened) return;
  FDraining = true;
  CloseIfDrained();
}

void TVoicePlayer::CloseIfDrained() {
  if (FDraining && Device().Buffers.empty()) Close();
}

void TVoicePlayer::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case kMmWomDone:
      MmWomDone(Message);
      break;
    case kMmWomSound:
      if (FOpened && FOnSound) FOnSound(this, Message.LParam == kSoundHeard);
      break;
    default:
      Message.Result = 0;
      break;
  }
}

void TVoicePlayer::MmWomDone(TMessage& Message) {
  auto* header = reinterpret_cast<TWaveHeader*>(Message.LParam);
  TVoiceDevice& device = Device();
  const auto found = device.Buffers.find(header);
  if (found == device.Buffers.end()) return;  // not a buffer in flight: nothing to release
  // Out of the table before any handler runs, released when this returns.
  const std::unique_ptr<TVoiceBuffer> buffer = std::move(found->second);
  device.Buffers.erase(found);

  if (!FOpened) return;
  if (device.Layer->UnprepareHeader(device.Handle, header) != kWaveOk) {
    DoError(-4, QStringLiteral("WaveOutUnprepareHeader error"));
  }
  if (FOnNewData) {
    const uint32_t size = header->BytesRecorded;
    auto copy = std::make_unique<uint8_t[]>(size);
    if (size > 0) std::memcpy(copy.get(), header->Data, size);
    FOnNewData(this, std::move(copy), size);
  }
  CloseIfDrained();
}

}  // namespace tvr
