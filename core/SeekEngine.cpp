#include "core/SeekEngine.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/CheckpointCodec.h"
#include "core/Compress.h"

namespace tvr {

namespace {

TRecordHeader HeaderOf(const TFrameEntry& entry) { return TRecordHeader{entry.Kind, 0, entry.Size, entry.AfterLoss}; }

// Failing, cut short, or a delta with no key frame to apply to.
bool IsDamaged(const TFrameEntry& entry, TFrameSequence::TOutcome outcome, const TFrameSequence& sequence) {
  return outcome != TFrameSequence::TOutcome::Shown || (entry.Kind == rkKeyFrame && sequence.PictureCutShort());
}

}  // namespace

TSeekEngine::TSeekEngine(const std::string& fileName, TSeekOptions options)
    : FFileName(fileName),
      FStream(fileName, TFileStream::Share::Shared),
      FKeepPictureBytes(options.KeepPictureBytes),
      FStore(options.BudgetBytes, options.MinSpacing) {
  const size_t most = options.MaxRecords == static_cast<size_t>(-1) ? TTimeline::npos : options.MaxRecords + 1;
  if (FTimeline.Extend(FStream, most) > options.MaxRecords) {
    throw ESeekTooLarge(fileName + ": more than " + std::to_string(options.MaxRecords) + " records to index");
  }
  FFrames.Extend(FTimeline);
  if (options.BuildCheckpoints) {
    FBuilder = std::thread([this] { Build(); });
  } else {
    FBuilderDone = true;
  }
}

TSeekEngine::~TSeekEngine() {
  {
    std::lock_guard lock(FLock);
    FStop = true;
  }
  FWork.notify_all();
  if (FBuilder.joinable()) FBuilder.join();
}

size_t TSeekEngine::Extend() {
  const size_t added = FTimeline.Extend(FStream);
  if (added == 0) return 0;
  {
    std::lock_guard lock(FLock);
    FFrames.Extend(FTimeline);
  }
  FWork.notify_all();
  return added;
}

TCheckpointProgress TSeekEngine::Progress() const {
  std::lock_guard lock(FLock);
  TCheckpointProgress p;
  p.FramesPassed = FBuilt;
  p.Frames = FFrames.Count();
  p.ReachMs = FBuiltMs;
  p.Count = FStore.Count();
  p.Bytes = FStore.Bytes();
  p.PeakBytes = FStore.PeakBytes();
  p.Budget = FStore.Budget();
  p.Spacing = FStore.Spacing();
  p.Error = FBuildError;
  p.Damaged = FDamaged;
  p.FirstDamageOffset = FFirstDamageOffset;
  return p;
}

void TSeekEngine::WaitForCheckpoints() {
  std::unique_lock lock(FLock);
  FPassed.wait(lock, [this] { return FBuilderDone || FBuilt >= FFrames.Count(); });
}

void TSeekEngine::ReadPayload(TFileStream& stream, const TFrameEntry& entry, std::vector<uint8_t>& payload) {
  // Too long to be a picture's: refused by its Size, unread.
  if (entry.Size > kMaxFramePayloadBytes) {
    payload.clear();
    return;
  }
  payload.resize(static_cast<size_t>(entry.Size));
  stream.SetPosition(entry.Offset + int64_t(kRecordHeaderSize));
  if (entry.Size > 0 && stream.Read(payload.data(), entry.Size) != entry.Size) {
    throw std::runtime_error("the recording shrank: the frame at byte " + std::to_string(entry.Offset) +
                             " is no longer whole");
  }
}

// ---- Seeking (caller thread) ------------------------------------------------

TStill TSeekEngine::PictureAt(int64_t ms) { return PictureOfFrame(FFrames.FrameAt(ms)); }

TStill TSeekEngine::PictureOfFrame(size_t frame) {
  const TStillView view = ViewOfFrame(frame);
  TStill still;
  still.Frame = view.Frame;
  still.Record = view.Record;
  still.StartMs = view.StartMs;
  still.CutShort = view.CutShort;
  if (view.Frame == TStill::npos) return still;
  if (view.Bmp.size() > FKeepPictureBytes) {
    still.Bmp = FSequence.TakePicture();
    FApplied = 0;
  } else {
    still.Bmp.assign(view.Bmp.begin(), view.Bmp.end());
  }
  return still;
}

TStillView TSeekEngine::ViewAt(int64_t ms) { return ViewOfFrame(FFrames.FrameAt(ms)); }

TStillView TSeekEngine::ViewOfFrame(size_t frame) {
  TStillView view;
  FRoute = TSeekRoute{};
  if (frame == TStill::npos || frame >= FFrames.Count()) return view;
  try {
    Reach(frame);
  } catch (...) {
    FSequence.Reset();
    FApplied = 0;
    throw;
  }
  view.Frame = frame;
  view.Record = FFrames[frame].Record;
  view.StartMs = FFrames[frame].StartMs;
  view.CutShort = FSequence.PictureCutShort();
  view.Bmp = FSequence.Picture();
  return view;
}

const TFrameChange& TSeekEngine::LastChange() const {
  static const TFrameChange whole{.Whole = true, .Spans = {}};
  const bool oneStep = FRoute.From == TSeekRoute::TFrom::LastSeek && FRoute.FramesApplied == 1 && FRoute.Damaged == 0;
  return oneStep ? FSequence.LastChange() : whole;
}

void TSeekEngine::ApplyFrame(size_t frame, bool again) {
  const TFrameEntry& entry = FFrames[frame];
  ReadPayload(FStream, entry, FPayload);
  const TFrameSequence::TOutcome outcome = FSequence.Apply(HeaderOf(entry), FPayload);
  // Damage met on the way, each frame once (a failed key frame is applied
  // again once the picture before it is reached).
  if (!again && IsDamaged(entry, outcome, FSequence)) {
    ++FRoute.Damaged;
    if (FRoute.FirstDamageOffset < 0 || entry.Offset < FRoute.FirstDamageOffset)
      FRoute.FirstDamageOffset = entry.Offset;
  }
  FApplied = frame + 1;
  ++FRoute.FramesApplied;
  FRoute.BytesApplied += entry.Size;
}

void TSeekEngine::Reach(size_t frame) {
  // The nearest start wins: each way to the frame applies the frames from
  // its start on, and the frames' costs only add up. The last seek's picture
  // costs nothing to take up, a checkpoint an unpacking, a key frame its own
  // inflating (counted among the frames it applies).
  //
  // A key frame that fails leaves the picture before it on screen, which
  // must then be reached first, and so on back over a run of failed key
  // frames: each is kept here (not on the stack: a file may hold millions)
  // and applied again once the picture before it is there.
  struct TFailedKey {
    size_t Key;
    size_t Target;
  };
  std::vector<TFailedKey> failed;
  size_t target = frame + 1;  // frames to have applied
  size_t next = 0;
  for (;;) {
    std::shared_ptr<const TCheckpoint> checkpoint;
    {
      std::lock_guard lock(FLock);
      checkpoint = FStore.AtOrBefore(target - 1);
    }
    const size_t key = FFrames.KeyFrameAtOrBefore(target - 1);
    const size_t fromCheckpoint = checkpoint ? checkpoint->Frame + 1 : 0;
    const size_t fromKey = key == TFrameIndex::npos ? 0 : key;
    const size_t fromLast = FApplied <= target ? FApplied : 0;
    const size_t best = std::max({fromCheckpoint, fromKey, fromLast});

    next = best;
    if (FApplied <= target && fromLast == best) {
      FRoute.From = best == 0 ? TSeekRoute::TFrom::Start : TSeekRoute::TFrom::LastSeek;
    } else if (checkpoint && fromCheckpoint == best) {
      FRoute.From = TSeekRoute::TFrom::Checkpoint;
      FSequence.Restore(UnpackPicture(checkpoint->Packed, checkpoint->PictureSize), checkpoint->AwaitKeyFrame,
                        checkpoint->CutShort);
      FApplied = fromCheckpoint;
    } else if (key != TFrameIndex::npos && fromKey == best) {
      // A good key frame makes the picture whatever came before.
      FRoute.From = TSeekRoute::TFrom::KeyFrame;
      FSequence.Reset();
      FApplied = 0;
      ApplyFrame(key);
      if (FSequence.AwaitingKeyFrame() && key > 0) {
        failed.push_back({key, target});
        target = key;
        continue;
      }
      next = key + 1;
    } else {
      FRoute.From = TSeekRoute::TFrom::Start;
      FSequence.Reset();
      FApplied = 0;
    }
    break;
  }
  for (; next < target; ++next) ApplyFrame(next);
  while (!failed.empty()) {
    const TFailedKey again = failed.back();
    failed.pop_back();
    ApplyFrame(again.Key, true);
    FRoute.From = TSeekRoute::TFrom::KeyFrame;
    for (next = again.Key + 1; next < again.Target; ++next) ApplyFrame(next);
  }
}

// ---- Building checkpoints (builder thread) ----------------------------------

void TSeekEngine::Build() {
  try {
    TFileStream stream(FFileName, TFileStream::Share::Shared);
    BuildFrom(stream);
  } catch (const std::exception& e) {
    std::lock_guard lock(FLock);
    FBuildError = e.what();
  }
  {
    std::lock_guard lock(FLock);
    FBuilderDone = true;
  }
  FPassed.notify_all();
}

void TSeekEngine::BuildFrom(TFileStream& stream) {
  // One copy of the picture: checkpoints are packed only from pictures a
  // good key frame made known, so none is needed beside the decoder's.
  TFrameSequence sequence(TFrameSequence::TSpare::None);
  std::vector<uint8_t> payload;
  int64_t keyBase = -1;  // cost before the last good key frame
  for (size_t next = 0;; ++next) {
    TFrameEntry entry;
    {
      std::unique_lock lock(FLock);
      FWork.wait(lock, [&] { return FStop || next < FFrames.Count(); });
      if (FStop) return;
      entry = FFrames[next];
      FStore.PlanFor(FFrames.TotalCost());
    }
    ReadPayload(stream, entry, payload);
    const TFrameSequence::TOutcome outcome = sequence.Apply(HeaderOf(entry), payload);
    const bool damaged = IsDamaged(entry, outcome, sequence);
    if (entry.Kind == rkKeyFrame && outcome == TFrameSequence::TOutcome::Shown) keyBase = entry.CostBefore;
    const int64_t costThrough = entry.CostBefore + entry.Cost;
    bool wanted = false;
    if (sequence.PictureKnown()) {
      std::lock_guard lock(FLock);
      wanted = FStore.Wants(costThrough, keyBase);
    }
    if (wanted) {
      // Packed without the lock: seeks go on meanwhile.
      auto checkpoint = std::make_shared<TCheckpoint>();
      checkpoint->Frame = next;
      checkpoint->AwaitKeyFrame = sequence.AwaitingKeyFrame();
      checkpoint->CutShort = sequence.PictureCutShort();
      checkpoint->Packed = PackPicture(sequence.Picture());
      checkpoint->PictureSize = sequence.Picture().size();
      checkpoint->CostThrough = costThrough;
      checkpoint->KeyBase = keyBase;
      std::lock_guard lock(FLock);
      FStore.Add(std::move(checkpoint));
    }
    {
      std::lock_guard lock(FLock);
      FBuilt = next + 1;
      FBuiltMs = entry.StartMs;
      if (damaged && FDamaged++ == 0) FFirstDamageOffset = entry.Offset;
    }
    FPassed.notify_all();
  }
}

}  // namespace tvr
