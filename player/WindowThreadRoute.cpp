// R3: frames are decoded on the window thread as they are read; the voice
// device stays open from Open to Close, so queued voice plays on after a
// Pause, a Stop or the end of the file.

#include "core/DesktopUnZip.h"
#include "image/BmpPicture.h"
#include "player/RecordRoute.h"
#include "player/ScreenTarget.h"
#include "voiceout/VoicePlayer.h"

namespace tvr {
namespace {

class TWindowThreadRoute final : public TRecordRoute {
 public:
  TWindowThreadRoute(TScreenTarget& screen, TVoicePlayer& voice) : FScreen(screen), FVoice(voice) {}

  void Opening() override {
    FVoice.Open();
    FUnZip.Reset();
    FPicture.Reset();
  }
  // The decoder is reset only when a recording is opened: after Pause or
  // Stop, delta frames go on building on the last picture.
  void Starting(bool) override {}
  void Frame(const TRecordHeader& header, std::vector<uint8_t> payload, size_t) override {
    try {
      FUnZip.DecodeRecord(header, payload.data(), static_cast<int64_t>(payload.size()));
      TBmpPicture::TUpdate update = FPicture.Update(FUnZip);
      FScreen.Image().PublishChange(std::move(update.Image), update.Changed);
    } catch (...) {
      FPicture.Reset();
      throw;
    }
    FScreen.FrameResize();
  }
  void Ended(TPlaybackEnd) override {}
  void Jumped(std::span<const uint8_t> bmp, bool cutShort) override {
    // The device stays open from Open to Close: only what it holds goes.
    FVoice.Close();
    ++FCounts.VoiceCloses;
    FVoice.Open();
    FUnZip.RestoreImage(bmp.data(), static_cast<int64_t>(bmp.size()), cutShort);
    if (!bmp.empty()) ++FCounts.PicturesCopied;
    FPicture.Reset();
    if (bmp.empty()) {
      FScreen.Image().Publish(QImage());
    } else {
      TBmpPicture::TUpdate update = FPicture.Update(FUnZip);
      FScreen.Image().PublishChange(std::move(update.Image), update.Changed);
    }
    FScreen.FrameResize();
  }
  void Closing() override {}

 private:
  TScreenTarget& FScreen;
  TVoicePlayer& FVoice;
  TDesktopUnZip FUnZip;
  TBmpPicture FPicture;  // the decoder's image as a picture, updated by rows
};

}  // namespace

std::unique_ptr<TRecordRoute> MakeWindowThreadRoute(TScreenTarget& screen, TVoicePlayer& voice) {
  return std::make_unique<TWindowThreadRoute>(screen, voice);
}

}  // namespace tvr
