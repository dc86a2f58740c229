// R4: frames go to the decoding worker's queue; the voice device is open only
// while a playback runs, so pausing, stopping or opening another recording
// cuts off queued voice. A playback that runs to the end of the file lets its
// queued voice play out before the device closes: the last words are part of
// the recording.

#include "player/RecordRoute.h"
#include "player/ScreenPlayer.h"
#include "player/ScreenTarget.h"
#include "voiceout/VoicePlayer.h"

namespace tvr {
namespace {

class TWorkerRoute final : public TRecordRoute {
 public:
  TWorkerRoute(TScreenTarget& screen, TVoicePlayer& voice, TFrameFailed failed)
      : FScreen(screen), FVoice(voice), FWorker(screen.Image(), std::move(failed)) {}
  ~TWorkerRoute() override { FWorker.Terminate(); }

  // The voice of a playback that ran to its end may still be playing out.
  void Opening() override { CloseVoice(); }
  void Starting(bool resume) override {
    FVoice.Open();
    FWorker.Start(resume ? TStartMode::Resume : TStartMode::Restart);
  }
  void Frame(const TRecordHeader& header, std::vector<uint8_t> payload, size_t record) override {
    FWorker.AddFrame(header, std::move(payload), record);
    if (header.Kind == rkDeltaFrame) FScreen.FrameResize();
  }
  void Ended(TPlaybackEnd how) override {
    if (how == TPlaybackEnd::Finished) {
      FVoice.CloseWhenDrained();
    } else if (how == TPlaybackEnd::Cut) {
      CloseVoice();
    }
    FWorker.Pause();
  }
  void Jumped(std::span<const uint8_t> bmp, bool cutShort) override {
    CloseVoice();
    // Shown before Show returns: the lent bytes are read under the call.
    FWorker.Show(bmp, cutShort);
    if (!bmp.empty()) ++FCounts.PicturesCopied;
    FScreen.FrameResize();
  }
  void Closing() override { FWorker.Pause(); }

 private:
  void CloseVoice() {
    FVoice.Close();
    ++FCounts.VoiceCloses;
  }

  TScreenTarget& FScreen;
  TVoicePlayer& FVoice;
  TScreenPlayer FWorker;
};

}  // namespace

std::unique_ptr<TRecordRoute> MakeWorkerRoute(TScreenTarget& screen, TVoicePlayer& voice, TFrameFailed failed) {
  return std::make_unique<TWorkerRoute>(screen, voice, std::move(failed));
}

}  // namespace tvr
