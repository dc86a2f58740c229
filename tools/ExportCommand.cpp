// tvrtool export IN OUT [options]: the recording as MP4, WebM, MKV, GIF, or
// its voice as WAV, Opus or M4A, by OUT's extension (export/Export.h does
// the work). Written under a temporary name beside OUT and renamed when
// complete; Ctrl+C stops it and leaves nothing.

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "core/TimeText.h"
#include "export/Export.h"
#include "text/IndexJobs.h"
#include "text/OcrEngine.h"
#include "tools/Commands.h"
#include "tools/OutputFile.h"
#include "tools/Progress.h"
#include "tools/RecordingWalk.h"
#include "tools/SeekArgs.h"
#include "tools/TextJobs.h"

namespace tvr::tool {

namespace {

// Shared by the whole process: the handler sets it, the export's progress callback reads it, and
// TInterruptCatch clears it. volatile std::sig_atomic_t is the type a handler may store to while
// ordinary code reads it.
volatile std::sig_atomic_t GInterrupted = 0;

// The handler does nothing but store the flag, because a signal can arrive in the middle of an
// allocation or a stream write, where calling either again could deadlock or corrupt state.
extern "C" void OnInterrupt(int) { GInterrupted = 1; }

// Ctrl+C (and SIGTERM, SIGHUP) sets a flag the export polls, for as long as
// this lives.
class TInterruptCatch {
 public:
  // The flag is cleared before the handlers go in: the other way round, a signal arriving between
  // the two steps would be forgotten. sa_flags stays 0, so without SA_RESTART a blocking system
  // call may return EINTR.
  TInterruptCatch() {
    GInterrupted = 0;
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &FOldInt);
    sigaction(SIGTERM, &action, &FOldTerm);
    sigaction(SIGHUP, &action, &FOldHup);
  }
  // Puts back what each signal did before, on a normal return and on an exception alike. Two of
  // these must be nested, not overlapped, or the wrong handlers come back.
  ~TInterruptCatch() {
    sigaction(SIGINT, &FOldInt, nullptr);
    sigaction(SIGTERM, &FOldTerm, nullptr);
    sigaction(SIGHUP, &FOldHup, nullptr);
  }

 private:
  struct sigaction FOldInt = {}, FOldTerm = {}, FOldHup = {};
};

// The number must fill the whole text: for "2x" strtod stops at the x, so end falls short and the
// text is refused. The range test is written as a negated "inside" because NaN fails both
// comparisons, and so is refused too. Both bounds are allowed.
double ParseNumber(const std::string& name, const std::string& text, double min, double max) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !(value >= min && value <= max)) {
    throw EToolError(name + " takes a number from " + std::to_string(min).substr(0, 4) + " to " +
                     std::to_string(max).substr(0, 4) + ", not \"" + text + "\"");
  }
  return value;
}

// --scale WxH (fitted inside, aspect kept) or a factor (0.5).
void ParseScale(const std::string& text, TExportOptions& options) {
  // A lower-case x anywhere selects the size form: "1280x720" gives Width 1280 and Height 720,
  // while "0.5" sets Factor alone. "1280X720" goes to ParseNumber, which refuses it at the X.
  const size_t x = text.find('x');
  if (x == std::string::npos) {
    options.Factor = ParseNumber("--scale", text, 0.05, 4);
    return;
  }
  options.Width = ParseCount("--scale", text.substr(0, x), 16, 16384);
  options.Height = ParseCount("--scale", text.substr(x + 1), 16, 16384);
}

void PrintHelp() {
  std::cout << "usage: tvrtool export IN OUT [options]\n"
               "The recording IN as OUT, the format chosen by OUT's extension:\n"
            << ExportDefaultsText()
            << "options:\n"
               "  --from TIME, --to TIME  only that part (seconds such as 12.5, or [hh:]mm:ss[.mmm])\n"
               "  --speed X               0.25 to 4; the voice keeps its pitch\n"
               "  --skip-pauses N         waits longer than N seconds are shortened to N\n"
               "  --scale WxH | F         fit into W x H, or scale by F (aspect kept, never stretched)\n"
               "  --crf N                 quality (lower is better): H.264 0-51, VP9 0-63\n"
               "  --lossless              every pixel as recorded (.mkv: FFV1)\n"
               "  --chroma 420 | 444      colour for every 2 x 2 block of pixels (420, the default), or for\n"
               "                          every pixel (444: H.264 High 4:4:4, VP9 profile 1; .mp4, .mkv,\n"
               "                          .webm): coloured text stays crisp and the file grows, but browsers\n"
               "                          and phones play 4:2:0 only; 444 is for desktop players\n"
               "  --fps N                 constant frame rate instead of the recorded times\n"
               "  --no-voice              pictures only\n"
               "  --subtitles             add the text that was on the screen as a subtitle track (.mp4:\n"
               "                          timed text, .webm: WebVTT, .mkv: SubRip), each line from when it\n"
               "                          appeared to when it went; the recording is indexed first if needed\n"
               "  --lang L, --cache-dir DIR  with --subtitles: OCR languages (default eng+kor) and where\n"
               "                          the text indexes are kept (as for tvrtool index)\n"
               "  -y, --force             replace an existing OUT\n"
               "exit status: 0 done; 1 done, but the recording is damaged (the intact part is written,\n"
               "stderr names the damage and its byte offset); 2 wrong command line, unreadable\n"
               "recording or unwritable OUT; 130 stopped by Ctrl+C (nothing is written)\n";
}

// The recording's screen text as cues, indexed first where needed.
std::vector<TSubtitleCue> ScreenTextCues(const std::string& file, const text::TJobOptions& jobs) {
  // The result is held in a local because the lines are read through its Index. Cues come out in
  // the order Lines delivers them, with times in milliseconds of the recording.
  const text::TJobResult job = IndexedRecording(file, jobs);
  std::vector<TSubtitleCue> cues;
  job.Index->Lines([&](const text::TTextLine& line) { cues.push_back({line.StartMs, line.EndMs, line.Text}); });
  return cues;
}

}  // namespace

int RunExport(const TArgs& args) {
  // Help is looked for before anything is parsed, so it works without IN and OUT and even beside a
  // wrong option. The search ends at "--", so a later "-h" is not taken for a request.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return kExitOk;
    }
  }
  // Options with a value are taken out of this copy first. ParseArgs knows only flags and
  // positional arguments, and would refuse whatever was left of them.
  TArgs rest = args;
  TExportOptions options;
  if (const auto from = TakeOption(rest, "--from")) options.FromMs = ParseMoment(*from);
  if (const auto to = TakeOption(rest, "--to")) options.ToMs = ParseMoment(*to);
  if (const auto speed = TakeOption(rest, "--speed")) options.Speed = ParseNumber("--speed", *speed, 0.25, 4);
  if (const auto pauses = TakeOption(rest, "--skip-pauses")) {
    // Seconds become whole milliseconds, rounded to the nearest: 1.5 gives 1500.
    options.PausesMs = std::llround(ParseNumber("--skip-pauses", *pauses, 0, 86400) * 1000);
  }
  if (const auto scale = TakeOption(rest, "--scale")) ParseScale(*scale, options);
  // 63 is the top of the wider range in the help, VP9's; the output format is not considered here.
  if (const auto crf = TakeOption(rest, "--crf")) options.Crf = ParseCount("--crf", *crf, 0, 63);
  if (const auto chroma = TakeOption(rest, "--chroma")) {
    if (*chroma != "420" && *chroma != "444") throw EToolError("--chroma takes 420 or 444, not \"" + *chroma + "\"");
    options.FullChroma = *chroma == "444";
  }
  if (const auto fps = TakeOption(rest, "--fps")) options.Fps = ParseCount("--fps", *fps, 1, 240);
  text::TJobOptions textJobs;
  // The default goes in first so that --cache-dir can replace it. These job options take effect
  // only with --subtitles, though they are accepted without it.
  textJobs.CacheFolder = text::DefaultCacheFolder();
  if (const auto lang = TakeOption(rest, "--lang")) textJobs.Languages = *lang;
  if (const auto cache = TakeOption(rest, "--cache-dir")) textJobs.CacheFolder = *cache;
  bool lossless = false, noVoice = false, yes = false, force = false, subtitles = false;
  // Exactly two positional arguments, or EUsageError, which is why files[0] and files[1] need no
  // check below.
  const std::vector<std::string> files = ParseArgs(rest, 2,
                                                   {{"--lossless", &lossless},
                                                    {"--no-voice", &noVoice},
                                                    {"-y", &yes},
                                                    {"--force", &force},
                                                    {"--subtitles", &subtitles}});
  options.Input = files[0];
  options.Output = files[1];
  options.Lossless = lossless;
  options.Voice = !noVoice;
  options.Overwrite = yes || force;
  // Equal times are refused as well, since they would leave an empty part: --from 10 --to 10
  // fails.
  if (options.ToMs && *options.ToMs <= options.FromMs) throw EToolError("--to must come after --from");

  // Length of the chosen part in recording time, for the progress line. With a 60 s recording,
  // --from 10 --to 90 gives min(90000, 60000) - 10000 = 50000. Speed and shortened pauses do not
  // enter into it.
  double mediaMs = 0;
  {
    TRecordingWalk check(files[0]);  // refuses what is not a recording
    // The timeline has to be extended over the file before its duration is asked for. The block
    // ends the walk's life before the indexing and the export begin.
    check.Timeline().Extend(check.File());
    const int64_t end = check.Timeline().DurationMs();
    mediaMs = static_cast<double>(std::min(options.ToMs.value_or(end), end) - options.FromMs);
  }
  // Checked ahead of the indexing and the encoding, so that an OUT which is refused costs no long
  // wait.
  CheckOutputTarget(files[1], TOutputRules{{files[0]}, options.Overwrite});
  if (subtitles) {
    // Refused before the recording is read for its text, which takes a while.
    std::string extension = std::filesystem::path(files[1]).extension().string();
    // Lower-cased so that OUT.MP4 passes as .mp4. The cast to unsigned char is needed because
    // tolower is undefined for negative values, which bytes of a non-ASCII name can be.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".mp4" && extension != ".webm" && extension != ".mkv") {
      throw EToolError("--subtitles: a text track goes only into .mp4, .webm and .mkv, not \"" + extension + "\"");
    }
    options.Subtitles = ScreenTextCues(files[0], textJobs);
  }

  // Created only now, so during the indexing above a signal still has its earlier effect. From
  // here to the return it merely sets the flag, and the export has to poll for it.
  TInterruptCatch interrupt;
  TProgressLine progress("export", mediaMs);
  TExportResult result;
  try {
    // Called with the fraction done; returning false asks the export to stop, which then shows as
    // result.Cancelled rather than as an exception.
    result = ExportRecording(options, [&](double fraction) {
      progress.Update(fraction);
      return GInterrupted == 0;
    });
  } catch (const std::runtime_error& e) {
    // The progress line is cleared before the exception leaves, so the error main prints does not
    // land on it. Rethrowing as EToolError gives other runtime errors the form main expects.
    progress.Clear();
    throw EToolError(e.what());
  }
  progress.Clear();
  // 130 is the shell's convention for SIGINT, 128 + 2. SIGTERM and SIGHUP end in the same status,
  // as the flag does not tell which signal came.
  if (result.Cancelled) {
    std::cerr << "tvrtool: export stopped; \"" << files[1] << "\" was not written\n";
    return 130;
  }
  std::cout << files[1] << ": " << FormatTimeText(result.DurationMs) << ", " << result.Pictures << " pictures, "
            << result.VoiceRecords << " voice records, " << result.Codecs << '\n';
  // Damage goes to stderr, apart from the summary on stdout. It does not undo the export: OUT
  // exists, and only the status changes to 1.
  for (const TExportDamage& damage : result.Damage) {
    std::cerr << "tvrtool: " << QuotedName(files[0]) << ": damage at byte " << damage.Offset << ": " << damage.Text
              << '\n';
  }
  return result.Damage.empty() ? kExitOk : kExitDamaged;
}

}  // namespace tvr::tool
