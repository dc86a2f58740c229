#pragma once
// A recording as a common media file: MP4, WebM, MKV, GIF, or its voice
// alone as WAV, Opus or M4A, the format chosen by the output's extension.
// Pictures are what playback shows, decoded under the frame rules
// (core/FrameSequence.h) from the key frame nearest before the export's
// start; voice is decoded as the player hears it. `tvrtool export` and the
// player's Export… both call ExportRecording; the player from a thread of
// its own.
//
// Threads: ExportRecording runs on its caller's thread and calls progress
// there; it shares nothing with other threads.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tvr {

// A line of text shown over a span of the recording, for a text track.
struct TSubtitleCue {
  int64_t StartMs = 0;  // of the recording
  int64_t EndMs = 0;
  std::string Text;  // UTF-8, one line
};

struct TExportOptions {
  std::string Input{};
  // The file made. It is written under a temporary name beside it and takes
  // this name only when complete; an existing file of this name is replaced
  // only with Overwrite.
  std::string Output{};
  bool Overwrite = false;
  int64_t FromMs = 0;
  std::optional<int64_t> ToMs{};  // none: the recording's end
  double Speed = 1.0;             // 0.25 .. 4; the voice keeps its pitch
  // Waits between records longer than this are shortened to it; none: kept.
  std::optional<int64_t> PausesMs{};
  // Output size: the picture fitted into Width x Height (aspect kept), or
  // scaled by Factor; neither: the recording's size. Sizes the codec cannot
  // take (odd ones for 4:2:0) are padded with black, never stretched.
  int Width = 0, Height = 0;
  double Factor = 0;
  int Crf = -1;  // -1: the default for screens (see ExportDefaultsText)
  bool Lossless = false;
  // Chroma for every pixel (4:4:4: H.264 High 4:4:4, VP9 profile 1) instead
  // of every 2 x 2 block: coloured text stays crisp, but browsers and phones
  // play 4:2:0 only. Refused for the formats that have no such choice.
  bool FullChroma = false;
  bool Voice = true;
  int Fps = 0;  // 0: each picture at its own time (variable rate)
  // A text track of these cues, placed as the pictures are (range, speed,
  // pauses); MP4, WebM and MKV only. None: no track.
  std::optional<std::vector<TSubtitleCue>> Subtitles{};
};

// Something wrong with the recording: the export holds what was intact.
struct TExportDamage {
  int64_t Offset = 0;  // byte offset of the record
  std::string Text;
};

struct TExportResult {
  bool Cancelled = false;    // progress said stop; nothing was left behind
  int64_t DurationMs = 0;    // of the file made
  int64_t Pictures = 0;      // pictures encoded
  int64_t VoiceRecords = 0;  // voice records placed
  std::vector<TExportDamage> Damage;
  std::string Codecs;  // "H.264 + AAC", for people
};

// fraction 0 .. 1 of the export done; returning false cancels it.
using TExportProgress = std::function<bool(double fraction)>;

// Throws std::runtime_error (EFileOpenError for the input) with a message
// for people when the export cannot be made: an unknown extension, a range
// outside the recording, an output that cannot be written. A damaged
// recording is no error: the intact part is written and Damage says what
// was wrong. On cancel or error no file is left under either name.
TExportResult ExportRecording(const TExportOptions& options, const TExportProgress& progress = {});

// The defaults, a few lines for --help.
std::string ExportDefaultsText();

}  // namespace tvr
