// tvrgst-voice.so: the demuxer's voice decoding on libavcodec, loaded by the
// plugin at the first voice it is asked for (GsmDecoder.h).

#include "gst/GsmDecoder.h"
#include "voicedec/WaveFormat.h"

namespace {

class TAvGsmDecoder final : public tvr::TGsmDecoder {
 public:
  tvr::TVoiceDecodeResult Decode(const uint8_t* data, size_t size, std::vector<int16_t>& out) override {
    return FDecoder.Decode(data, size, out);
  }

 private:
  tvr::TVoiceDecoder FDecoder{tvr::VoiceFormat(tvr::TSelectCodec::GSM610)};
};

}  // namespace

extern "C" __attribute__((visibility("default"))) tvr::TGsmDecoder* TvrGstMakeGsmDecoder() {
  return std::make_unique<TAvGsmDecoder>().release();
}
