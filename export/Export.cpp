#include "export/Export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <system_error>

extern "C" {
#include <libavutil/log.h>
}

#include "core/BmpCheck.h"
#include "core/FileStream.h"
#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "core/SafeOutput.h"
#include "core/SeekEngine.h"
#include "core/SystemMemory.h"
#include "core/TimeText.h"
#include "core/Timeline.h"
#include "export/MediaWriter.h"
#include "export/TimeMap.h"
#include "voicedec/VoiceDecoder.h"
#include "voicedec/VoiceStretch.h"
#include "voicedec/VoiceWav.h"

namespace tvr {
namespace {

namespace fs = std::filesystem;

constexpr int kVoiceRate = 8000;
// A seek's picture past this size is handed over rather than kept beside
// the seek engine's decoder: one copy of a huge picture less, at the cost of
// the next seek starting again from its key frame.
constexpr size_t kHandOverPictureBytes = size_t{64} << 20;

bool IsFrame(int32_t kind) { return kind == rkKeyFrame || kind == rkDeltaFrame; }

std::string CodecsText(const TFormatPlan& plan, bool voice) {
  const auto name = [](const std::string& codec) -> std::string {
    if (codec == "libx264") return "H.264";
    if (codec == "libvpx-vp9") return "VP9";
    if (codec == "ffv1") return "FFV1 (lossless)";
    if (codec == "gif") return "GIF";
    if (codec == "aac") return "AAC";
    if (codec == "libopus") return "Opus";
    if (codec == "pcm_s16le") return "16-bit PCM";
    return codec;
  };
  std::string text = plan.Video.empty() ? "" : name(plan.Video);
  if (!plan.Audio.empty() && voice) text += (text.empty() ? "" : " + ") + name(plan.Audio);
  return text;
}

// Width and height of the first picture the export shows, from BMP bytes.
bool PictureSize(const std::vector<uint8_t>& bmp, bool cutShort, int& width, int& height) {
  if (bmp.empty()) return false;
  const TBmpCheck check =
      CheckBmpHeaders(bmp.data(), bmp.size(), cutShort ? TPixelData::MayEndEarly : TPixelData::Whole);
  if (!check.Ok() || check.Info.Width <= 0 || check.Info.Height <= 0) return false;
  width = check.Info.Width;
  height = check.Info.Height;
  return true;
}

// Where each voice record's samples go in the export, in milliseconds of
// output: at its start, or right after the previous record's samples when
// they end later.
std::vector<double> PlaceVoice(const TTimeline& timeline, const TTimeMap& map, double speed) {
  std::vector<double> places;
  double end = -1e18;
  for (const TVoiceSpan& span : timeline.Voice()) {
    const double start = std::max(map.Out(timeline[span.Record].StartMs), end);
    places.push_back(start);
    end = start + static_cast<double>(span.Samples) * 1000.0 / kVoiceRate / speed;
  }
  return places;
}

class TExporter {
 public:
  TExporter(const TExportOptions& options, const TExportProgress& progress) : O(options), FProgress(progress) {}

  TExportResult Run();

 private:
  void Prepare();
  // The size of the picture at the export's start when the frames from the
  // key frame before it all decode to one; false otherwise.
  bool FirstPictureSize(int& width, int& height);
  // Writes the export to path; false when cancelled.
  bool Write(const std::string& path);
  bool Walk();
  // GIF: the palette's samples.
  void CountPaletteColours();
  void Picture(double outMs);
  void EmitPending(double untilMs);
  // The text cues that start before outMs.
  void Cues(double outMs);
  struct TOutCue;
  // Cues by start, made into spans that do not overlap, each with the text
  // of every cue shown then (one line each, in the order given).
  static std::vector<TOutCue> NonOverlapping(const std::vector<TOutCue>& cues);
  void Voice(const TRecord& record, size_t span);
  void PadVoice(double untilMs);
  void WriteSilence(int64_t samples);
  // Makes FShown the picture shown before the frame of recordIndex failed.
  void RestoreBefore(size_t recordIndex);
  void Damage(int64_t offset, std::string text) { FResult.Damage.push_back({offset, std::move(text)}); }

  const TExportOptions& O;
  const TExportProgress& FProgress;
  TExportResult FResult;

  std::unique_ptr<TFileStream> FStream;
  TTimeline FTimeline;
  std::unique_ptr<TTimeMap> FMap;
  int64_t FFrom = 0, FTo = 0;
  double FEndOut = 0;  // output ms of FTo
  TFormatPlan FPlan;
  TWriterSetup FSetup;
  std::unique_ptr<TMediaWriter> FWriter;
  int FTicks = 1000;

  // No spare copy of the picture beside the decoder's image: after a frame
  // that fails, the picture still shown is FShown, already converted.
  TFrameSequence FSequence{TFrameSequence::TSpare::None};
  std::vector<double> FVoicePlaces;
  std::unique_ptr<TVoiceDecoder> FDecoder;
  std::unique_ptr<TVoiceStretch> FStretch;
  std::vector<int16_t> FVoiceIn, FVoiceOut;
  // Output sample (8000 Hz) where the voice placed so far ends; before any
  // is placed, far before the start.
  int64_t FVoiceAt = INT64_MIN / 4;
  int64_t FVoiceWritten = 0;  // samples handed to the writer, silence included
  bool FCancelled = false;    // the progress callback said stop

  // The picture waiting to be written: it lasts until the next one.
  std::shared_ptr<TMediaWriter::TPicture> FPending;
  // The last picture converted (or the one restored after a failed frame):
  // what is shown while the sequence's picture is not known.
  std::shared_ptr<TMediaWriter::TPicture> FShown;  // null: black
  // FShown is the sequence's last good picture: no frame was shown since it
  // was converted.
  bool FShownCurrent = false;
  int64_t FPendingTick = -1;
  int64_t FNextTick = 0;  // constant rate: the next output frame's tick

  struct TOutCue {
    int64_t StartMs, EndMs;  // of the output
    std::string Text;
  };
  std::vector<TOutCue> FCues;  // by start
  size_t FNextCue = 0;
};

void TExporter::Prepare() {
  FStream = std::make_unique<TFileStream>(O.Input, TFileStream::Share::Shared);
  FTimeline.Extend(*FStream);
  if (FTimeline.Count() == 0) throw std::runtime_error("\"" + O.Input + "\" holds no whole record");
  for (const TLostSpan& span : FTimeline.LostSpans()) {
    Damage(span.Offset, "damaged span of " + std::to_string(span.Bytes()) + " bytes passed over: " + span.Cause.Text());
  }
  if (const auto& problem = FTimeline.Problem()) Damage(problem->Offset, problem->Text());

  const int64_t end = FTimeline.DurationMs();
  FFrom = std::max<int64_t>(0, O.FromMs);
  FTo = O.ToMs ? std::min(*O.ToMs, end) : end;
  FPlan = PlanFor(fs::path(O.Output).extension().string(), O.Lossless);
  // Voice alone needs no time on the timeline: records that all start at
  // once (every wait 0 or negative) are heard one after the other.
  const bool voiceAtOnce =
      FPlan.Video.empty() && O.Voice && !O.ToMs && FFrom == FTo && end == 0 && !FTimeline.Voice().empty();
  if (FFrom >= FTo && !voiceAtOnce) {
    throw std::runtime_error(QuotedName(O.Input) + ": nothing to export from " + FormatTimeText(FFrom) + " to " +
                             FormatTimeText(FTo) + " (the recording lasts " + FormatTimeText(end) + ")");
  }
  const double speed =
      std::isnan(O.Speed) ? 1.0 : std::clamp(O.Speed, TVoiceStretch::kMinSpeed, TVoiceStretch::kMaxSpeed);
  FMap = std::make_unique<TTimeMap>(O.PausesMs ? *O.PausesMs : -1, speed);
  if (O.PausesMs && *O.PausesMs >= 0) {
    for (size_t i = 0; i < FTimeline.Count(); ++i) FMap->AddStart(FTimeline[i].StartMs);
  }
  FMap->Finish(end, FFrom);
  FEndOut = FMap->Out(FTo);

  // A recording that holds no voice gets no sound track: silence as long as
  // the recording (hundreds of hours for one long wait) helps nobody.
  const bool anyVoice = !FTimeline.Voice().empty();
  if (FPlan.Video.empty() && !anyVoice) {
    throw std::runtime_error(QuotedName(O.Input) + " holds no voice: there is nothing to put in \"" +
                             fs::path(O.Output).filename().string() + "\"");
  }
  const bool voice = O.Voice && !FPlan.Audio.empty() && anyVoice;
  FResult.Codecs = CodecsText(FPlan, voice);

  TWriterSetup setup;
  setup.Plan = FPlan;
  setup.Voice = voice;
  setup.Fps = O.Fps;
  setup.Crf = O.Crf;
  setup.FullChroma = O.FullChroma;
  if (O.FullChroma && FPlan.Video != "libx264" && FPlan.Video != "libvpx-vp9") {
    throw std::runtime_error("--chroma 444 is for .mp4, .mkv (H.264) and .webm (VP9), not \"" +
                             fs::path(O.Output).filename().string() + "\"" +
                             (FPlan.Lossless ? " with --lossless (FFV1 keeps every pixel anyway)" : ""));
  }
  if (!FPlan.Video.empty()) {
    // The size of the first picture shown: straight from the frames since
    // the nearest key frame when they all decode (one copy of the picture),
    // else as the seek engine finds it, from key frame to key frame.
    int width = 0, height = 0;
    bool found = FirstPictureSize(width, height);
    if (!found) {
      TSeekEngine engine(O.Input, TSeekOptions{.BuildCheckpoints = false, .KeepPictureBytes = 0});
      TStill still = engine.PictureAt(FFrom);
      found = PictureSize(still.Bmp, still.CutShort, width, height);
      for (size_t frame = still.Frame == TStill::npos ? 0 : still.Frame + 1; !found && frame < engine.FrameCount();
           ++frame) {
        if (engine.Frame(frame).StartMs >= FTo) break;
        if (engine.Frame(frame).Kind != rkKeyFrame) continue;
        still = engine.PictureOfFrame(frame);
        found = PictureSize(still.Bmp, still.CutShort, width, height);
      }
    }
    if (!found)
      throw std::runtime_error(QuotedName(O.Input) + " shows no picture from " + FormatTimeText(FFrom) + " to " +
                               FormatTimeText(FTo) + ": no key frame there decodes (`tvrtool check` names why)");
    double fitWidth = width, fitHeight = height;
    if (O.Width > 0 && O.Height > 0) {
      const double scale = std::min(static_cast<double>(O.Width) / width, static_cast<double>(O.Height) / height);
      fitWidth = width * scale;
      fitHeight = height * scale;
    } else if (O.Factor > 0) {
      fitWidth = width * O.Factor;
      fitHeight = height * O.Factor;
    }
    setup.ContentWidth = std::max(2, static_cast<int>(std::lround(fitWidth)));
    setup.ContentHeight = std::max(2, static_cast<int>(std::lround(fitHeight)));
    // 4:2:0 takes even sizes only: one black column or row more.
    const bool even = FPlan.Video == "libx264" || FPlan.Video == "libvpx-vp9";
    setup.Width = even ? (setup.ContentWidth + 1) / 2 * 2 : setup.ContentWidth;
    setup.Height = even ? (setup.ContentHeight + 1) / 2 * 2 : setup.ContentHeight;
    // Refused now rather than killed by the system half way.
    const int64_t needs = EncoderMemoryEstimate(setup);
    const int64_t available = MemoryAvailableBytes();
    if (needs > 0 && available >= 0 && needs > available) {
      throw std::runtime_error("a " + std::to_string(setup.Width) + " x " + std::to_string(setup.Height) +
                               " picture needs about " + std::to_string(needs >> 20) +
                               " MiB of the VP9 encoder, more than the " + std::to_string(available >> 20) +
                               " MiB available: use --scale (such as --scale 0.5) or .mkv / .mp4");
    }
  }
  FVoicePlaces = PlaceVoice(FTimeline, *FMap, speed);
  if (voice) {
    FDecoder = std::make_unique<TVoiceDecoder>(VoiceFormat(TSelectCodec::GSM610));
    FStretch = std::make_unique<TVoiceStretch>(kVoiceRate, speed);
  }
  FSetup = setup;
  if (O.Subtitles) {
    if (FPlan.Video.empty() || FPlan.Muxer == "gif") {
      throw std::runtime_error("a text track goes only into .mp4, .webm and .mkv");
    }
    FSetup.Subtitles = true;
    for (const TSubtitleCue& cue : *O.Subtitles) {
      const int64_t from = std::max(cue.StartMs, FFrom), to = std::min(cue.EndMs, FTo);
      if (to <= from) continue;
      const int64_t start = std::llround(FMap->Out(from)), end = std::llround(FMap->Out(to));
      if (end <= start) continue;
      std::string text = cue.Text;
      std::replace(text.begin(), text.end(), '\n', ' ');  // one line a cue
      FCues.push_back({start, end, std::move(text)});
    }
    std::stable_sort(FCues.begin(), FCues.end(),
                     [](const TOutCue& a, const TOutCue& b) { return a.StartMs < b.StartMs; });
    // MP4's timed text shows one sample until the next: lines shown at
    // once become one sample of all of them, a new one at each change.
    if (FPlan.Muxer == "mp4") FCues = NonOverlapping(FCues);
  }
}

bool TExporter::FirstPictureSize(int& width, int& height) {
  size_t first = TStill::npos;
  for (const size_t key : FTimeline.KeyFrames()) {
    if (FTimeline[key].StartMs > FFrom) break;
    first = key;
  }
  if (first == TStill::npos) return false;
  TFrameSequence sequence(TFrameSequence::TSpare::None);
  TRecordWalker walker(*FStream, FTimeline);
  walker.SetNextIndex(first);
  TRecord record;
  while (walker.Next(record, TPayloads::Frames) == ReadStatus::Ok && record.StartMs <= FFrom) {
    if (IsFrame(record.Header.Kind) &&
        sequence.Apply(record.Header, record.Payload) == TFrameSequence::TOutcome::Failed) {
      return false;
    }
  }
  return sequence.PictureKnown() && PictureSize(sequence.Picture(), sequence.PictureCutShort(), width, height);
}

std::vector<TExporter::TOutCue> TExporter::NonOverlapping(const std::vector<TOutCue>& cues) {
  constexpr size_t kSampleLines = 32, kSampleBytes = 4096;
  std::vector<int64_t> bounds;
  bounds.reserve(cues.size() * 2);
  for (const TOutCue& cue : cues) {
    bounds.push_back(cue.StartMs);
    bounds.push_back(cue.EndMs);
  }
  std::sort(bounds.begin(), bounds.end());
  bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
  std::vector<TOutCue> spans;
  std::map<size_t, int64_t> shown;  // index of each cue on screen, and its end
  size_t next = 0;
  for (size_t b = 0; b + 1 < bounds.size(); ++b) {
    const int64_t at = bounds[b];
    std::erase_if(shown, [&](const auto& entry) { return entry.second <= at; });
    for (; next < cues.size() && cues[next].StartMs <= at; ++next) shown.emplace(next, cues[next].EndMs);
    if (shown.empty()) continue;
    // A sample holds the lines that appeared last, at most kSampleLines of
    // them and kSampleBytes: a screen of thousands of lines at once would
    // otherwise make every sample all of them, the file growing with the
    // square of the lines (and no one reads a subtitle of a thousand lines).
    size_t lines = 0, bytes = 0;
    auto first = shown.end();
    while (first != shown.begin() && lines < kSampleLines) {
      const auto before = std::prev(first);
      const size_t size = cues[before->first].Text.size() + 1;
      if (lines > 0 && bytes + size > kSampleBytes) break;
      first = before;
      ++lines;
      bytes += size;
    }
    std::string text;
    for (auto it = first; it != shown.end(); ++it) text += (text.empty() ? "" : "\n") + cues[it->first].Text;
    if (text.size() > kSampleBytes) text.resize(kSampleBytes);
    spans.push_back({at, bounds[b + 1], std::move(text)});
  }
  return spans;
}

void TExporter::Cues(double outMs) {
  for (; FNextCue < FCues.size() && double(FCues[FNextCue].StartMs) <= outMs; ++FNextCue) {
    const TOutCue& cue = FCues[FNextCue];
    FWriter->WriteSubtitle(cue.StartMs, cue.EndMs, cue.Text);
  }
}

bool TExporter::Walk() {
  // From the last key frame at or before the start (or the first voice
  // record whose samples reach past it, when that is earlier): the picture
  // at the start is built from there, never from the file's start.
  size_t first = 0;
  for (const size_t key : FTimeline.KeyFrames()) {
    if (FTimeline[key].StartMs > FFrom) break;
    first = key;
  }
  const size_t keyRecord = first;  // frames before it are not applied
  if (FStretch) {
    const double speed = FStretch->Speed();
    for (size_t i = 0; i < FTimeline.Voice().size(); ++i) {
      const TVoiceSpan& span = FTimeline.Voice()[i];
      if (FVoicePlaces[i] + static_cast<double>(span.Samples) * 1000.0 / kVoiceRate / speed > 0) {
        first = std::min(first, span.Record);
        break;
      }
    }
  }
  TRecordWalker walker(*FStream, FTimeline);
  walker.SetNextIndex(first);
  TRecord record;
  bool started = false;
  size_t span = 0;
  for (;;) {
    const ReadStatus status = walker.Next(record, TPayloads::Frames);
    if (status != ReadStatus::Ok) {
      const auto& problem = walker.Problem();
      if (status != ReadStatus::EndOfFile && problem &&
          (FResult.Damage.empty() || FResult.Damage.front().Offset != problem->Offset)) {
        Damage(problem->Offset, problem->Text());
      }
      break;
    }
    if (record.StartMs > FFrom && record.StartMs >= FTo) break;
    if (!started && record.StartMs > FFrom) {
      started = true;
      Picture(0);
    }
    const double done = FEndOut > 0 ? FMap->Out(record.StartMs) / FEndOut : 0.0;
    if (FCancelled || (FProgress && !FProgress(std::clamp(done, 0.0, 1.0)))) return false;
    const int32_t kind = record.Header.Kind;
    if (IsFrame(kind) && record.Index >= keyRecord) {
      const TFrameSequence::TOutcome outcome = FSequence.Apply(record.Header, record.Payload);
      if (outcome == TFrameSequence::TOutcome::Failed) {
        Damage(record.Offset, "frame record " + std::to_string(record.Index + 1) + " at " +
                                  FormatTimeText(record.StartMs) + ": " + FSequence.LastError());
        // Playback would still show the picture from before it: the one
        // converted last, unless frames came since (before the export's
        // start) or the walk's first key frame failed, when the seek
        // engine finds it.
        if (!FShownCurrent) RestoreBefore(record.Index);
      } else if (outcome == TFrameSequence::TOutcome::Shown) {
        FShownCurrent = false;
      }
      if (outcome == TFrameSequence::TOutcome::Shown && started) Picture(FMap->Out(record.StartMs));
    } else if (kind == rkVoice && FDecoder) {
      const auto& spans = FTimeline.Voice();
      while (span < spans.size() && spans[span].Record < record.Index) ++span;
      if (span < spans.size() && spans[span].Record == record.Index) Voice(record, span);
    }
  }
  if (!started) Picture(0);
  // Every picture is converted: the decoder's image is needed no more.
  FSequence = TFrameSequence(TFrameSequence::TSpare::None);
  EmitPending(FEndOut);
  // The voice runs on to its end unless a --to cut it; silence fills the rest.
  PadVoice(FEndOut);
  return !FCancelled;
}

void TExporter::RestoreBefore(size_t recordIndex) {
  FShown.reset();
  FShownCurrent = true;
  if (!FWriter->HasVideo()) return;
  TSeekEngine engine(O.Input, TSeekOptions{.BuildCheckpoints = false, .KeepPictureBytes = 0});
  for (size_t frame = 0; frame < engine.FrameCount(); ++frame) {
    if (engine.Frame(frame).Record != recordIndex) continue;
    if (frame == 0) return;
    // Only shown from now on (deltas wait for the next key frame): it is
    // kept converted, not as BMP bytes.
    const TStill before = engine.PictureOfFrame(frame - 1);
    FShown = FWriter->Convert(before.Bmp, before.CutShort);
    return;
  }
}

int64_t Ticks(double ms, int ticksPerSecond) { return std::llround(ms * ticksPerSecond / 1000.0); }

void TExporter::Picture(double outMs) {
  Cues(outMs);
  if (!FWriter->HasVideo()) {
    PadVoice(outMs);
    return;
  }
  const int64_t tick = std::max<int64_t>(0, Ticks(outMs, FTicks));
  if (FPending && tick > FPendingTick) {
    if (O.Fps > 0) {
      for (; FNextTick < tick; ++FNextTick, ++FResult.Pictures) FWriter->WritePicture(*FPending, FNextTick, 1);
    } else {
      FWriter->WritePicture(*FPending, FPendingTick, tick - FPendingTick);
      ++FResult.Pictures;
    }
  }
  if (!FPending || tick > FPendingTick) FPendingTick = tick;
  // Written (the encoder keeps its own copy) or replaced: let go of it
  // before converting the next, whose memory it then becomes.
  FPending.reset();
  if (FSequence.PictureKnown()) {
    FShown.reset();
    FShown = FWriter->Convert(FSequence.Picture(), FSequence.PictureCutShort());
    FShownCurrent = true;
  }
  FPending = FShown ? FShown : FWriter->Convert({}, false);
  PadVoice(outMs);
}

void TExporter::EmitPending(double untilMs) {
  if (!FPending) return;
  const int64_t end = std::max(FPendingTick + 1, Ticks(untilMs, FTicks));
  if (O.Fps > 0) {
    for (; FNextTick < end; ++FNextTick, ++FResult.Pictures) FWriter->WritePicture(*FPending, FNextTick, 1);
  } else {
    FWriter->WritePicture(*FPending, FPendingTick, end - FPendingTick);
    ++FResult.Pictures;
  }
  FPending.reset();
}

void TExporter::WriteSilence(int64_t samples) {
  // A minute at a time: a wait of weeks is billions of samples.
  static const std::vector<int16_t> minute(static_cast<size_t>(60 * kVoiceRate), 0);
  // A long wait is long work: it can be stopped like the rest.
  for (int64_t left = samples; left > 0 && !FCancelled;) {
    const int64_t n = std::min<int64_t>(left, static_cast<int64_t>(minute.size()));
    FWriter->WriteVoice(minute.data(), static_cast<size_t>(n));
    left -= n;
    const double at = static_cast<double>(FVoiceWritten + samples - left) * 1000.0 / kVoiceRate;
    if (FProgress && !FProgress(FEndOut > 0 ? std::clamp(at / FEndOut, 0.0, 1.0) : 0.0)) FCancelled = true;
  }
}

void TExporter::PadVoice(double untilMs) {
  if (!FWriter->HasAudio()) return;
  const int64_t until = Ticks(untilMs, kVoiceRate);
  if (FVoiceWritten >= until) return;
  WriteSilence(until - FVoiceWritten);
  FVoiceWritten = until;
}

void TExporter::Voice(const TRecord& record, size_t span) {
  FVoiceIn.clear();
  FVoiceOut.clear();
  TVoiceDecodeResult total;
  const bool whole = DecodeVoiceRecord(
      *FStream, record, *FDecoder, total,
      [this](const int16_t* samples, size_t count) { FVoiceIn.insert(FVoiceIn.end(), samples, samples + count); });
  if (!whole) Damage(record.Offset, "voice record " + std::to_string(record.Index + 1) + " could not be read whole");
  if (total.FailedBlocks > 0) {
    Damage(record.Offset, "voice record " + std::to_string(record.Index + 1) + ": " +
                              std::to_string(total.FailedBlocks) + " blocks did not decode (silence)");
  }
  FStretch->Push(FVoiceIn.data(), FVoiceIn.size(), FVoiceOut);
  FStretch->Flush(FVoiceOut);
  // At its place, or right after the voice before it; nothing before the
  // export's start, nothing after a --to.
  int64_t at = std::max(Ticks(FVoicePlaces[span], kVoiceRate), FVoiceAt);
  FVoiceAt = at + static_cast<int64_t>(FVoiceOut.size());
  size_t skip = at < 0 ? static_cast<size_t>(std::min<int64_t>(-at, static_cast<int64_t>(FVoiceOut.size()))) : 0;
  at = std::max<int64_t>(at, 0);
  size_t count = FVoiceOut.size() - skip;
  if (O.ToMs) count = static_cast<size_t>(std::clamp<int64_t>(Ticks(FEndOut, kVoiceRate) - at, 0, count));
  if (count == 0) return;
  ++FResult.VoiceRecords;
  PadVoice(static_cast<double>(at) * 1000.0 / kVoiceRate);
  if (FVoiceWritten < at) {  // rounding
    WriteSilence(at - FVoiceWritten);
    FVoiceWritten = at;
  }
  const size_t overlap = static_cast<size_t>(std::min<int64_t>(FVoiceWritten - at, static_cast<int64_t>(count)));
  FWriter->WriteVoice(FVoiceOut.data() + skip + overlap, count - overlap);
  FVoiceWritten += static_cast<int64_t>(count - overlap);
}

TExportResult TExporter::Run() {
  Prepare();
  TSafeOutput temp(O.Output, TOutputRules{.Inputs = {O.Input}, .Overwrite = O.Overwrite});
  try {
    if (!Write(temp.TempPath())) {
      FResult.Cancelled = true;
      return FResult;
    }
  } catch (const EOutputError&) {
    throw;
  } catch (const std::runtime_error& e) {
    // The user knows the target, not the hidden file written in its place.
    std::string text = e.what();
    const std::string hidden = "\"" + temp.TempPath() + "\"";
    for (size_t at; (at = text.find(hidden)) != std::string::npos;) text.replace(at, hidden.size(), "");
    const std::string prefix = "cannot write : ";
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    throw EOutputError("cannot write " + QuotedName(O.Output) + ": " + text);
  }
  temp.Commit();
  FResult.DurationMs = std::llround(std::max(FEndOut, static_cast<double>(FVoiceWritten) * 1000.0 / kVoiceRate));
  return FResult;
}

void TExporter::CountPaletteColours() {
  // GIF's 256 colours, chosen from the pictures at 24 moments spread over
  // the export, in one walk from the key frame before its start: one copy of
  // the picture (a seek would keep a spare copy beside it). Moments within
  // one frame count its picture as often.
  int64_t moments[24];
  for (int m = 0; m < 24; ++m) moments[m] = FFrom + (FTo - 1 - FFrom) * m / 23;
  size_t first = 0;
  for (const size_t key : FTimeline.KeyFrames()) {
    if (FTimeline[key].StartMs > FFrom) break;
    first = key;
  }
  TFrameSequence sequence(TFrameSequence::TSpare::None);
  TRecordWalker walker(*FStream, FTimeline);
  walker.SetNextIndex(first);
  // After a frame that failed, the picture still shown is the last good
  // one, which only a seek from its key frame finds again.
  std::unique_ptr<TSeekEngine> engine;
  bool any = false;
  const auto count = [&](int64_t at, int times) {
    if (sequence.PictureKnown()) {
      if (sequence.Picture().empty()) return;
      FWriter->CountColours(sequence.Picture(), sequence.PictureCutShort(), times);
      any = true;
      return;
    }
    if (!engine) {
      engine = std::make_unique<TSeekEngine>(
          O.Input, TSeekOptions{.BuildCheckpoints = false, .KeepPictureBytes = kHandOverPictureBytes});
    }
    size_t low = 0, high = engine->FrameCount();  // the last frame started by then
    while (low < high) {
      const size_t mid = low + (high - low) / 2;
      if (at < engine->Frame(mid).StartMs) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    const TStill still = engine->PictureOfFrame(low == 0 ? TStill::npos : low - 1);
    if (still.Bmp.empty()) return;
    FWriter->CountColours(still.Bmp, still.CutShort, times);
    any = true;
  };
  TRecord record;
  int moment = 0;
  while (moment < 24) {
    const bool more = walker.Next(record, TPayloads::Frames) == ReadStatus::Ok;
    // The moments before this record all see the picture so far.
    int passed = 0;
    while (moment + passed < 24 && (!more || record.StartMs > moments[moment + passed])) ++passed;
    if (passed > 0) count(moments[moment], passed);
    moment += passed;
    if (!more) break;
    if (IsFrame(record.Header.Kind)) sequence.Apply(record.Header, record.Payload);
  }
  if (!any) FWriter->CountColours({}, false);
}

bool TExporter::Write(const std::string& path) {
  FWriter = std::make_unique<TMediaWriter>(path, FSetup);
  FTicks = FWriter->VideoTicksPerSecond();
  if (FWriter->NeedsPalette()) {
    CountPaletteColours();
    FWriter->MakePalette();
  }
  if (!Walk()) {
    FWriter.reset();
    return false;
  }
  Cues(std::numeric_limits<double>::infinity());
  FWriter->Finish();
  FWriter.reset();
  return true;
}

}  // namespace

TExportResult ExportRecording(const TExportOptions& options, const TExportProgress& progress) {
  // FFmpeg's own notes (encoder settings, statistics) are not for people.
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_ERROR);
    return true;
  }();
  (void)quiet;
  TExporter exporter(options, progress);
  return exporter.Run();
}

std::string ExportDefaultsText() {
  return "  .mp4   H.264 (libx264, preset veryfast, tune stillimage, CRF 18, 4:2:0) + AAC 64 kb/s 48 kHz\n"
         "  .webm  VP9 (libvpx, screen content, real-time speed 6, CRF 24, 4:2:0) + Opus 32 kb/s\n"
         "  .mkv   H.264 as in .mp4 + Opus; with --lossless FFV1 (RGB, every pixel kept) + Opus\n"
         "  .gif   GIF, 256 colours chosen from the pictures, no voice\n"
         "  .wav   16-bit PCM, 8000 Hz mono (the voice as recorded); .opus Opus; .m4a AAC\n"
         "  pictures at their recorded times (variable frame rate) unless --fps N; the size recorded,\n"
         "  padded by one black row or column where 4:2:0 needs even sizes; scaling with Lanczos;\n"
         "  H.264 and VP9 colours in BT.709, limited range, tagged as sRGB (white and black exact);\n"
         "  pictures larger than 4K are held by the encoder fewer at a time (past about 6K, H.264\n"
         "  looks no pictures ahead and searches motion in whole pixels), so that memory stays bounded\n" +
         std::string(EncoderMemoryText());
}

}  // namespace tvr
