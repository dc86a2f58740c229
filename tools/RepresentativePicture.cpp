#include "tools/RepresentativePicture.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "tools/Commands.h"
#include "pixels/Pixels.h"
#include "tools/RecordingWalk.h"

namespace tvr::tool {
namespace {

// Samples per side of the grid the uniformity is judged on: enough to catch
// a line of text on a large screen, few enough to judge every frame of a
// recording that stays blank for a long time.
constexpr int kGrid = 128;
// The share of samples in the commonest colour above which a picture counts
// as blank.
constexpr double kUniformShare = 0.98;

// Frames applied in order under the frame rules, each counted against a
// budget. The sequence keeps no spare copy of the picture (a screen of
// 8192 x 4096 is 128 MiB a copy): after a frame that fails, the last good
// picture is made again from its key frame when the walk is done.
class TBudgetedWalk {
 public:
  TBudgetedWalk(TFileStream& file, TTimeline& timeline) : FWalker(file, timeline) {}

  void Restart(size_t record) {
    FSequence->Reset();
    FWalker.SetNextIndex(record);
    FChainStart = FLastGood = TTimeline::npos;
  }
  bool Spent() const { return FWork >= TPictureWork::kBudget; }
  void Charge(int64_t work) { FWork += work; }

  // The next record up to last, applied when it is a frame; nullopt at the
  // end of the file, past last, or at a record that cannot be read.
  std::optional<TFrameSequence::TOutcome> Next(size_t last) {
    if (FWalker.NextIndex() > last || FWalker.Next(FRecord, TPayloads::Frames) != ReadStatus::Ok) return std::nullopt;
    if (!IsFrameKind(FRecord.Header.Kind)) {
      FWork += TPictureWork::kRecordCharge;
      return TFrameSequence::TOutcome::Skipped;
    }
    const TFrameSequence::TOutcome outcome = FSequence->Apply(FRecord.Header, FRecord.Payload);
    int64_t written = 0;
    if (outcome == TFrameSequence::TOutcome::Shown) {
      if (FRecord.Header.Kind == rkKeyFrame) FChainStart = FRecord.Index;
      FLastGood = FRecord.Index;
      const TFrameChange& change = FSequence->LastChange();
      if (change.Whole) {
        written = static_cast<int64_t>(FSequence->Picture().size());
      } else {
        for (const TByteSpan& span : change.Spans) written += span.End - span.Begin;
      }
    }
    FWork += TPictureWork::Frame(FRecord.Header.Size, written);
    return outcome;
  }

  // The last good picture again when a frame since has failed: the frames
  // from its key frame up to it, applied once more (at most the work they
  // took the first time).
  void RecallLastGood() {
    if (FSequence->PictureKnown() || FChainStart == TTimeline::npos) return;
    const size_t last = FLastGood;
    FSequence->Reset();
    FWalker.SetNextIndex(FChainStart);
    while (FWalker.NextIndex() <= last && FWalker.Next(FRecord, TPayloads::Frames) == ReadStatus::Ok) {
      FSequence->Apply(FRecord.Header, FRecord.Payload);
    }
  }

  const TFrameSequence& Sequence() const { return *FSequence; }
  std::shared_ptr<const TFrameSequence> Share() const { return FSequence; }

 private:
  TRecordWalker FWalker;
  TRecord FRecord;
  std::shared_ptr<TFrameSequence> FSequence = std::make_shared<TFrameSequence>(TFrameSequence::TSpare::None);
  int64_t FWork = 0;
  size_t FChainStart = TTimeline::npos;  // the key frame the picture was built from
  size_t FLastGood = TTimeline::npos;    // the last frame shown
};

bool HasContent(const std::vector<uint8_t>& bmp, bool cutShort) {
  if (bmp.empty()) return false;
  try {
    return !IsNearlyUniform(TBmpPixels(bmp.data(), bmp.size(), cutShort));
  } catch (const EPixelsError&) {
    return false;  // the frame rules show only displayable pictures; this is no picture
  }
}

}  // namespace

bool IsNearlyUniform(const TBmpPixels& picture) {
  // Colours in 4 bits a channel, so dithering and compression noise count
  // as the same colour.
  // At most 255 samples a side, so a count fits 16 bits.
  std::array<uint16_t, 4096> counts{};
  const int stepX = std::max(1, picture.Width() / kGrid), stepY = std::max(1, picture.Height() / kGrid);
  int samples = 0;
  for (int y = stepY / 2; y < picture.Height(); y += stepY) {
    for (int x = stepX / 2; x < picture.Width(); x += stepX) {
      const uint32_t c = picture.Pixel(x, y);
      ++counts[((RedOf(c) >> 4) << 8) | ((GreenOf(c) >> 4) << 4) | (BlueOf(c) >> 4)];
      ++samples;
    }
  }
  return *std::max_element(counts.begin(), counts.end()) >= kUniformShare * samples;
}

TRepresentative RepresentativePicture(const std::string& fileName) {
  TRecordingWalk recording(fileName);  // refuses a file that is no recording, as every command does
  TTimeline& timeline = recording.Timeline();
  timeline.Extend(recording.File());
  TRepresentative result;
  result.MomentMs = timeline.DurationMs() / 3;

  // 1. The picture at the moment, from the last key frame before it that
  // shows; one that fails leaves the picture of the one before it.
  const size_t last = timeline.RecordAt(result.MomentMs);
  const std::vector<size_t>& keys = timeline.KeyFrames();
  TBudgetedWalk toMoment(recording.File(), timeline);
  bool started = false;
  if (last != TTimeline::npos) {
    for (auto key = std::upper_bound(keys.begin(), keys.end(), last); key != keys.begin() && !toMoment.Spent();) {
      toMoment.Restart(*--key);
      if (toMoment.Next(last) == TFrameSequence::TOutcome::Shown) {
        started = true;
        break;
      }
    }
  }
  bool reached = !started;
  if (started) {
    result.FramesApplied = 1;
    while (!toMoment.Spent()) {
      const auto outcome = toMoment.Next(last);
      if (!outcome) {
        reached = true;
        break;
      }
      result.FramesApplied += *outcome != TFrameSequence::TOutcome::Skipped;
    }
  }
  result.BudgetSpent = !reached || (!started && toMoment.Spent());
  toMoment.RecallLastGood();
  result.Shown = toMoment.Share();
  if (HasContent(result.Bmp(), result.CutShort())) return result;

  // 2. The first picture with something in it.
  TBudgetedWalk fromStart(recording.File(), timeline);
  fromStart.Restart(0);
  while (!fromStart.Spent()) {
    const auto outcome = fromStart.Next(TTimeline::npos);
    if (!outcome) break;
    if (*outcome != TFrameSequence::TOutcome::Shown || fromStart.Sequence().Picture().empty()) continue;
    const TFrameSequence& sequence = fromStart.Sequence();
    fromStart.Charge(TPictureWork::kJudgeCharge);
    if (HasContent(sequence.Picture(), sequence.PictureCutShort())) {
      result.Shown = fromStart.Share();
      result.Why = TRepresentative::TWhy::FirstContent;
      return result;
    }
  }

  // 3. None has: the picture at the moment, or the last one seen.
  result.Why = TRepresentative::TWhy::Uniform;
  if (result.Bmp().empty()) {
    fromStart.RecallLastGood();
    result.Shown = fromStart.Share();
  }
  if (result.Bmp().empty()) throw EToolError("\"" + fileName + "\" shows no picture");
  return result;
}

}  // namespace tvr::tool
