#pragma once
// One output media file on libavformat and libavcodec: a picture stream
// and/or a voice stream, the codecs chosen by the file's extension. Pictures
// come in as the decoder's BMP bytes and are scaled and converted here
// (libswscale); voice comes in as 16-bit mono 8000 Hz samples from the
// export's start and is resampled to the codec's rate (libswresample).
//
// Threads: one object is used by one thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvr {

// What each extension writes.
struct TFormatPlan {
  std::string Extension;  // ".mp4"
  std::string Muxer;      // libavformat's name
  std::string Video;      // encoder; empty: voice only
  std::string Audio;      // encoder; empty: pictures only
  bool Lossless = false;
};

// Throws std::runtime_error naming the extensions when there is no plan.
TFormatPlan PlanFor(const std::string& extension, bool lossless);
// The extensions export writes, for messages and help.
const char* ExportExtensions();

struct TWriterSetup {
  TFormatPlan Plan;
  int Width = 0, Height = 0;  // of the output (even where the codec needs it)
  int ContentWidth = 0;       // the picture's fitted size inside it; the rest is black
  int ContentHeight = 0;
  int Fps = 0;   // 0: variable rate, timestamps in ms
  int Crf = -1;  // -1: the codec's default for screens
  // H.264 and VP9: chroma for every pixel (4:4:4) instead of every 2 x 2
  // block (4:2:0).
  bool FullChroma = false;
  bool Voice = true;
  // A text track (MP4: 3GPP timed text, WebM: WebVTT, MKV: SubRip), for
  // WriteSubtitle.
  bool Subtitles = false;
  // GIF: rows mapped to the palette at a time; 0: a few megabytes' worth.
  // Any gives the same file.
  int GifStripRows = 0;
};

// The memory the picture encoder takes of its own for pictures of the
// setup's size, in bytes, where it grows past what the system may lack (VP9:
// libvpx holds 70 to 125 bytes a pixel at 4:2:0, by the pictures it holds
// back, 2.3 GiB for one 8192 x 4096 picture whatever its settings); 0 for the
// encoders whose memory is bounded by their settings here (H.264, FFV1, GIF).
int64_t EncoderMemoryEstimate(const TWriterSetup& setup);
// The same said for --help.
const char* EncoderMemoryText();

class TMediaWriter {
 public:
  // Opens path for writing (replacing it). Throws std::runtime_error.
  TMediaWriter(const std::string& path, const TWriterSetup& setup);
  ~TMediaWriter();
  TMediaWriter(const TMediaWriter&) = delete;
  TMediaWriter& operator=(const TMediaWriter&) = delete;

  bool HasVideo() const;
  bool HasAudio() const;
  // The timestamp unit of pictures: 1/1000 s, or 1/fps.
  int VideoTicksPerSecond() const;

  // Converts a picture (BMP bytes; empty: black) for WritePicture. Throws
  // std::runtime_error when the bytes are no picture. GIF: the picture
  // mapped to the palette, which MakePalette must have made.
  struct TPicture;
  std::shared_ptr<TPicture> Convert(const std::vector<uint8_t>& bmp, bool cutShort);
  // GIF: the 256 colours are chosen from the pictures given to CountColours
  // (as Convert takes them), then MakePalette, before the first Convert.
  // Each is counted as it comes, a strip of rows at a time, times over (as
  // the same picture given that many times): none is held or converted whole.
  bool NeedsPalette() const;
  void CountColours(const std::vector<uint8_t>& bmp, bool cutShort, int times = 1);
  void MakePalette();  // from at least one picture counted

  // pts and duration in VideoTicksPerSecond units; pts increasing.
  void WritePicture(const TPicture& picture, int64_t pts, int64_t duration);

  // Appends voice samples (16-bit mono 8000 Hz) at the end of the voice
  // written so far.
  void WriteVoice(const int16_t* samples, std::size_t count);
  int64_t VoiceSamplesWritten() const;  // at 8000 Hz

  // Text (lines apart by '\n') shown from startMs to endMs of the output,
  // in the order of startMs. Only with TWriterSetup::Subtitles.
  void WriteSubtitle(int64_t startMs, int64_t endMs, const std::string& text);

  // Drains the encoders and writes the file's trailer.
  void Finish();

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

}  // namespace tvr
