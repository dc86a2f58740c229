#include "gst/RecordingSource.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "core/Compress.h"
#include "core/TvrFormat.h"
#include "core/VoiceSeek.h"
#include "voicedec/VoiceResume.h"

namespace tvr {

namespace {

// Voice is decoded and handed on this many blocks at a time (2 s): a voice
// record of hours costs a slice.
constexpr int64_t kSliceBlocks = 50;
constexpr TVoiceBlockShape kBlock{};

}  // namespace

TRecordingSource::TRecordingSource(std::string fileName, TGsmDecoderMaker makeDecoder)
    : FFileName(std::move(fileName)),
      FStream(FFileName, TFileStream::Share::Shared),
      FMakeDecoder(std::move(makeDecoder)) {
  FTimeline.Extend(FStream);
  OpenEngine(false);
}

TRecordingSource::~TRecordingSource() = default;

void TRecordingSource::OpenEngine(bool checkpoints) {
  TSeekOptions options;
  options.BuildCheckpoints = checkpoints;
  FEngine.reset();  // its builder stops before the next one starts
  FEngine = std::make_unique<TSeekEngine>(FFileName, options);
  FCheckpoints = checkpoints;
}

std::string TRecordingSource::IndexProblem() const {
  return FTimeline.Problem() ? FTimeline.Problem()->Text() : std::string();
}

int64_t TRecordingSource::EndOfPicture(size_t nextFrame) const {
  const int64_t end = nextFrame < FEngine->FrameCount() ? FEngine->Frame(nextFrame).StartMs : DurationMs();
  return std::max(end, FPictureStartMs);
}

void TRecordingSource::SeekTo(int64_t ms) {
  // Seeks are where checkpoints pay: the builder starts at the first one,
  // and the walk goes on through the engine from there.
  if (!FCheckpoints) {
    OpenEngine(true);
    FOwn = TFrameSequence(TFrameSequence::TSpare::None);  // lets go of its picture
  }
  ms = std::clamp<int64_t>(ms, 0, DurationMs());
  const size_t record = FTimeline.RecordAt(ms);
  FNextRecord = record == TTimeline::npos ? 0 : record + 1;
  FOwedPicture = false;
  FOwedDamage.clear();

  FMomentFrames = 0;
  FPictureWhole = true;
  const TStillView view = FEngine->ViewAt(ms);
  FNextFrame = view.Frame == TStill::npos ? 0 : view.Frame + 1;
  FSeekPicture = !view.Bmp.empty();
  if (FSeekPicture) {
    FPicture = view.Bmp;
    FPictureSame = false;
    FPictureCutShort = view.CutShort;
    FPictureStartMs = ms;
    FPictureEndMs = EndOfPicture(FNextFrame);
  }

  // The voice goes on from the moment's sample, on a decoder brought to the
  // state the whole track's decoding has there.
  const TVoicePlace place = LocateVoice(FTimeline, ms);
  FVoiceEnd = ms * kSampleRate / 1000;
  FVoiceSpan = TTimeline::npos;
  FDecoderBehind = true;
  if (!FVoiceWanted || !HasVoice()) {
    // The next voice record, when it is wanted, warms a decoder up itself.
    FNextSpan = place.Span == TVoicePlace::npos ? FTimeline.Voice().size() : place.Span + (place.InProgress ? 1 : 0);
  } else if (place.InProgress) {
    const int64_t first = std::max<int64_t>(place.Block - kVoiceWarmUpBlocks, 0);
    WarmUp(place.Span, kVoiceWarmUpBlocks - (place.Block - first));
    FVoiceSpan = place.Span;
    FVoiceByte = first * kBlock.BlockBytes;
    FVoiceDrop = (place.Block - first) * kBlock.BlockSamples + place.SkipSamples;
    FVoiceResumed = true;
    FNextSpan = place.Span + 1;
  } else {
    FNextSpan = place.Span == TVoicePlace::npos ? FTimeline.Voice().size() : place.Span;
    WarmUp(FNextSpan, kVoiceWarmUpBlocks);
  }
}

void TRecordingSource::StartVoiceSpan(size_t span) {
  if (FDecoderBehind) WarmUp(span, kVoiceWarmUpBlocks);
  FVoiceSpan = span;
  FVoiceByte = 0;
  FVoiceDrop = 0;
  FVoiceResumed = false;
}

void TRecordingSource::WarmUp(size_t span, int64_t blocks) {
  FDecoder = FMakeDecoder();
  FDecoderBehind = false;
  // The last whole blocks of the voice records before span, oldest first.
  const int64_t blockBytes = kBlock.BlockBytes;
  std::vector<uint8_t> leadIn;
  for (size_t earlier = span; blocks > 0 && earlier-- > 0;) {
    const TTimelineRecord record = FTimeline[FTimeline.Voice()[earlier].Record];
    const int64_t whole = record.Header.Size / blockBytes;
    const int64_t take = std::min(whole, blocks);
    std::vector<uint8_t> tail(size_t(take * blockBytes));
    FStream.SetPosition(record.Offset + int64_t(kRecordHeaderSize) + (whole - take) * blockBytes);
    if (FStream.Read(tail.data(), int64_t(tail.size())) != int64_t(tail.size())) {
      throw std::runtime_error("the voice record at byte " + std::to_string(record.Offset) + " is no longer whole");
    }
    leadIn.insert(leadIn.begin(), tail.begin(), tail.end());
    blocks -= take;
  }
  std::vector<int16_t> thrownAway;
  if (!leadIn.empty()) FDecoder->Decode(leadIn.data(), leadIn.size(), thrownAway);
}

TRecordingSource::TStep TRecordingSource::Next() {
  if (!FOwedDamage.empty()) {
    FDamage = std::exchange(FOwedDamage, {});
    return TStep::Damage;
  }
  if (FSeekPicture || FOwedPicture) {
    FSeekPicture = FOwedPicture = false;
    return TStep::Picture;
  }
  for (;;) {
    if (FVoiceSpan != TTimeline::npos) {
      if (const auto step = NextVoiceSlice()) return *step;
      continue;
    }
    if (FNextRecord >= FTimeline.Count()) return TStep::End;
    const size_t index = FNextRecord++;
    const int32_t kind = FTimeline[index].Header.Kind;
    if (IsFrameKind(kind)) {
      if (const auto step = NextFrame()) return *step;
    } else if (kind == rkVoice) {
      const std::vector<TVoiceSpan>& voice = FTimeline.Voice();
      while (FNextSpan < voice.size() && voice[FNextSpan].Record < index) ++FNextSpan;
      if (FNextSpan < voice.size() && voice[FNextSpan].Record == index) {
        const size_t span = FNextSpan++;
        if (FVoiceWanted) {
          StartVoiceSpan(span);
        } else {
          // Passed over, but placed: the voice after it plays where it would.
          const int64_t start = FTimeline[index].StartMs * kSampleRate / 1000;
          FVoiceEnd = std::max(start, FVoiceEnd) + voice[span].Samples;
          FDecoderBehind = true;
        }
      }
    }
  }
}

TRecordingSource::TApplied TRecordingSource::ApplyOwn(size_t frame) {
  const TFrameEntry entry = FEngine->Frame(frame);
  // As the seek engine reads a frame: too long to be a picture's, unread.
  FPayload.clear();
  if (entry.Size <= kMaxFramePayloadBytes) {
    FPayload.resize(size_t(std::max(entry.Size, 0)));
    FStream.SetPosition(entry.Offset + int64_t(kRecordHeaderSize));
    if (entry.Size > 0 && FStream.Read(FPayload.data(), entry.Size) != entry.Size) {
      throw std::runtime_error("the recording shrank: the frame at byte " + std::to_string(entry.Offset) +
                               " is no longer whole");
    }
  }
  const TFrameSequence::TOutcome outcome =
      FOwn.Apply(TRecordHeader{entry.Kind, 0, entry.Size, entry.AfterLoss}, FPayload);
  TApplied applied;
  applied.Damaged = outcome != TFrameSequence::TOutcome::Shown || (entry.Kind == rkKeyFrame && FOwn.PictureCutShort());
  if (FOwn.PictureKnown()) {
    applied.Bmp = FOwn.Picture();
    applied.CutShort = FOwn.PictureCutShort();
  }
  return applied;
}

std::optional<TRecordingSource::TStep> TRecordingSource::NextFrame() {
  const size_t frame = FNextFrame++;
  TApplied view;
  bool same = false;  // the picture handed on before stays
  if (FCheckpoints) {
    const TStillView still = FEngine->ViewOfFrame(frame);
    view = {.Bmp = still.Bmp, .CutShort = still.CutShort, .Damaged = FEngine->LastRoute().Damaged > 0};
  } else {
    view = ApplyOwn(frame);
    if (FOwn.PictureKnown()) {
      FOwnUnshown = !view.Bmp.empty();
    } else if (FOwnUnshown) {
      // A frame that failed after one of the same moment that showed: that
      // picture, never handed on, is what the rules show now (and for the
      // moment's frames after it). The engine makes it again from the key
      // frame before (damage is rare).
      const bool damaged = view.Damaged;
      const TStillView still = FEngine->ViewOfFrame(frame);
      view = {.Bmp = still.Bmp, .CutShort = still.CutShort, .Damaged = damaged};
    } else {
      // Nothing known after a failure: the last picture handed on (if any)
      // is the one the frame rules show.
      same = FHandedOnPicture;
    }
  }
  ++FMomentFrames;
  const int64_t startMs = FEngine->Frame(frame).StartMs;
  // Frames that start together make one picture: the last of them shows it.
  const bool last = FNextFrame >= FEngine->FrameCount() || FEngine->Frame(FNextFrame).StartMs > startMs;
  const bool shown = last && (!view.Bmp.empty() || same);
  if (shown) {
    FHandedOnPicture = true;
    FOwnUnshown = false;
    FPictureWhole = FMomentFrames != 1 || view.Damaged;
    FMomentFrames = 0;
    FPicture = view.Bmp;
    FPictureSame = view.Bmp.empty();
    FPictureCutShort = view.CutShort;
    FPictureStartMs = startMs;
    FPictureEndMs = EndOfPicture(FNextFrame);
  }
  if (view.Damaged) {
    // A frame that fails leaves the picture before it; a key frame cut
    // short shows its missing rows black.
    FDamage = "the frame record at byte " + std::to_string(FEngine->Frame(frame).Offset) + " is damaged";
    FOwedPicture = shown;
    return TStep::Damage;
  }
  if (shown) return TStep::Picture;
  return std::nullopt;
}

const TFrameChange& TRecordingSource::PictureChange() const {
  static const TFrameChange whole{.Whole = true, .Spans = {}};
  if (FPictureWhole) return whole;
  return FCheckpoints ? FEngine->LastChange() : FOwn.LastChange();
}

std::optional<TRecordingSource::TStep> TRecordingSource::NextVoiceSlice() {
  const TTimelineRecord record = FTimeline[FTimeline.Voice()[FVoiceSpan].Record];
  const int64_t blockBytes = kBlock.BlockBytes;
  const int64_t whole = record.Header.Size / blockBytes * blockBytes;
  if (FVoiceByte >= whole) {
    FVoiceSpan = TTimeline::npos;
    return std::nullopt;
  }
  const int64_t count = std::min(kSliceBlocks * blockBytes, whole - FVoiceByte);
  FSlice.resize(size_t(count));
  FStream.SetPosition(record.Offset + int64_t(kRecordHeaderSize) + FVoiceByte);
  if (FStream.Read(FSlice.data(), count) != count) {
    throw std::runtime_error("the voice record at byte " + std::to_string(record.Offset) + " is no longer whole");
  }
  const bool first = FVoiceByte == 0 && !FVoiceResumed;
  FVoiceByte += count;
  FSamples.clear();
  const TVoiceDecodeResult result = FDecoder->Decode(FSlice.data(), FSlice.size(), FSamples);
  const auto drop = size_t(std::min<int64_t>(FVoiceDrop, int64_t(FSamples.size())));
  FSamples.erase(FSamples.begin(), FSamples.begin() + std::ptrdiff_t(drop));
  FVoiceDrop -= int64_t(drop);
  FVoiceResumed = false;
  // A record plays from its start, or after the voice before it when that
  // is still playing.
  FSamplesAt = first ? std::max(record.StartMs * kSampleRate / 1000, FVoiceEnd) : FVoiceEnd;
  FVoiceEnd = FSamplesAt + int64_t(FSamples.size());
  if (result.FailedBlocks > 0) {
    FOwedDamage = "the voice record at byte " + std::to_string(record.Offset) + " has " +
                  std::to_string(result.FailedBlocks) + " blocks that do not decode; they play as silence";
  }
  if (FSamples.empty()) return std::nullopt;
  return TStep::Voice;
}

}  // namespace tvr
