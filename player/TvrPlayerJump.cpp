// The controller's jumps: to a moment, or a picture on, or back. Both
// revisions jump alike: the seek engine gives the exact picture, the record
// route shows it and builds the next frames on it, and the walk goes on from
// the first record after the moment.

#include <QFileInfo>
#include <algorithm>
#include <cmath>

#include "player/RecordRoute.h"
#include "player/TvrPlayer.h"
#include "player/VoiceFeed.h"
#include "voiceout/VoicePlayer.h"

namespace tvr {

namespace {
constexpr double kSlowest = 0.25, kFastest = 4.0;
}  // namespace

int64_t TTvrPlayer::Duration() const {
  if (!FOpened) return 0;
  if (FSeek) return FSeek->Timeline().DurationMs();
  return FTimeline->DurationMs();
}

int64_t TTvrPlayer::Position() const {
  if (!FPlaying) return FPositionMs;
  const auto run = static_cast<int64_t>(std::llround(double(TickElapsed(FPositionTick, TickCount())) * FSpeed));
  return std::min(FPositionMs + run, std::max(FPositionMs, FPositionEndMs));
}

void TTvrPlayer::SetPosition(int64_t ms, int64_t end) {
  FPositionMs = ms;
  FPositionEndMs = end;
  FPositionTick = TickCount();
}

TPlayState TTvrPlayer::State() const {
  if (!FOpened) return TPlayState::Closed;
  if (FPlaying && !FStopRequested) return TPlayState::Playing;
  if (FFinished) return TPlayState::AtTheEnd;
  return FResume ? TPlayState::Paused : TPlayState::Stopped;
}

TDamageFound TTvrPlayer::Damage() const {
  TDamageFound found;
  if (!FOpened) return found;
  // Without jumps there is no pass over the recording to wait for.
  found.Complete = !FSeek;
  if (!FSeek) return found;
  const TCheckpointProgress progress = FSeek->Progress();
  found.Complete = progress.FramesPassed >= progress.Frames || !progress.Error.empty();
  const TTimeline& indexed = FSeek->Timeline();
  for (size_t i = 0; i < indexed.LostSpans().size(); ++i) {
    const TLostSpan& span = indexed.LostSpans()[i];
    const TTimeline::TResumption back = indexed.ResumptionAfter(i);
    found.Spans.push_back({span.StartMs, span.LostMs, span.StartMs + span.LostMs, back.PicturesMs});
  }
  found.Frames = progress.Damaged;
  found.FirstOffset = progress.FirstDamageOffset;
  if (FSeek->FrameCount() > 0 && FSeek->Frame(0).Kind == rkDeltaFrame) {
    found.StartsWithDelta = true;
    const std::vector<size_t>& keys = indexed.KeyFrames();
    if (!keys.empty()) found.PicturesFromMs = indexed[keys.front()].StartMs;
  }
  if (!found.Complete) {
    // A jump may have passed over damage the pass has not reached yet.
    found.Frames = std::max(found.Frames, FJumpDamaged);
    if (FJumpFirstDamage >= 0 && (found.FirstOffset < 0 || FJumpFirstDamage < found.FirstOffset)) {
      found.FirstOffset = FJumpFirstDamage;
    }
    return found;
  }
  const TTimeline& timeline = FSeek->Timeline();
  found.OddRecords = decltype(found.OddRecords)(timeline.OddRecords());
  const int64_t odd = timeline.FirstOddRecordOffset();
  if (odd >= 0 && (found.FirstOffset < 0 || odd < found.FirstOffset)) found.FirstOffset = odd;
  return found;
}

void TTvrPlayer::SetSpeed(double speed) {
  if (!(speed >= kSlowest)) speed = kSlowest;  // NaN too
  FSpeed = std::min(speed, kFastest);
  // The voice keeps its pitch; what is queued already plays at the old speed.
  FVoice->SetSpeed(FSpeed);
  if (FPlaying) FVoiceFeed->SetSpeed(Position(), FSpeed);
}

int64_t TTvrPlayer::PlayedWait(int64_t timelineMs) const {
  if (timelineMs <= 0) return 0;
  if (FSkipPausesMs > 0) timelineMs = std::min(timelineMs, FSkipPausesMs);
  return static_cast<int64_t>(std::llround(double(timelineMs) / FSpeed));
}

void TTvrPlayer::ForgetJump() {
  FJumpWaitMs = 0;
  SetPosition(0, 0);
}

void TTvrPlayer::Seek(int64_t ms) {
  if (!FOpened || !FSeek) return;
  ms = std::clamp<int64_t>(ms, 0, Duration());
  std::vector<uint8_t> handed;
  const TStillView still = Lend(FSeek->ViewAt(ms), handed);
  const size_t last = FSeek->Timeline().RecordAt(ms);
  JumpTo(still, ms, last == TTimeline::npos ? 0 : last + 1);
}

void TTvrPlayer::StepFrame(int direction) {
  if (!FOpened || !FSeek || FSeek->FrameCount() == 0) return;
  // The picture on screen is that of the last frame record started by now;
  // the engine's frames are in record order.
  const TTimeline& timeline = FSeek->Timeline();
  const size_t last = timeline.RecordAt(Position());
  size_t frame = 0;
  if (last != TTimeline::npos) {
    size_t lo = 0, hi = FSeek->FrameCount();
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (FSeek->Frame(mid).Record <= last) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    // lo frames have started; the one shown is lo - 1 (none when lo is 0).
    if (direction > 0) {
      frame = std::min(lo, FSeek->FrameCount() - 1);
    } else {
      frame = lo >= 2 ? lo - 2 : 0;
    }
  }
  FStopRequested = true;  // a step always leaves playback paused
  std::vector<uint8_t> handed;
  const TStillView still = Lend(FSeek->ViewOfFrame(frame), handed);
  JumpTo(still, still.StartMs, still.Record + 1);
}

TStillView TTvrPlayer::Lend(TStillView view, std::vector<uint8_t>& handed) {
  FLendRoute = FSeek->LastRoute();
  if (view.Frame == TStill::npos || view.Bmp.size() <= kSeekKeepPicture) return view;
  // The engine keeps no copy of a picture this large between jumps: it is
  // handed over (moved, not copied; the frame is reached already, so this
  // costs nothing more) and lent from here instead.
  handed = FSeek->PictureOfFrame(view.Frame).Bmp;
  view.Bmp = handed;
  return view;
}

void TTvrPlayer::JumpTo(const TStillView& still, int64_t ms, size_t next) {
  const TTimeline& timeline = FSeek->Timeline();
  const TSeekRoute& route = FLendRoute;
  FJumpDamaged = std::max(FJumpDamaged, route.Damaged);
  if (route.FirstDamageOffset >= 0 && (FJumpFirstDamage < 0 || route.FirstDamageOffset < FJumpFirstDamage)) {
    FJumpFirstDamage = route.FirstDamageOffset;
  }
  const bool atEnd = next >= timeline.Count();
  const bool playOn = FPlaying && !FStopRequested && !atEnd;
  if (FPlaying) EndPlayback(TPlaybackEnd::Jump);
  FVoiceFeed->Clear();
  FRoute->Jumped(still.Bmp, still.CutShort);
  // The walk's own index grows as it walks; it must reach the jump.
  if (FTimeline->Count() <= next) FTimeline->Extend(*FStream);
  FWalker->SetNextIndex(next);
  FJumpWaitMs = atEnd ? 0 : timeline[next].StartMs - ms;
  FResume = true;
  FFinished = atEnd;
  // The voice heard at the moment comes from the voice feed when playback
  // goes on (StartWalk).
  SetPosition(ms, ms);
  if (playOn) {
    Play();
  } else {
    emit StateChanged();
  }
}

QString TTvrPlayer::WalkProblemText(ReadStatus status, int64_t offset) const {
  const QString name = QFileInfo(FFileName).fileName();
  QString what;
  switch (status) {
    case ReadStatus::Ok:
    case ReadStatus::EndOfFile:
      return QString();
    case ReadStatus::TruncatedHeader:
    case ReadStatus::SizePastEnd:
      what = QStringLiteral("the recording ends inside a record");
      break;
    case ReadStatus::NegativeSize:
      what = QStringLiteral("a record has a negative size");
      break;
    case ReadStatus::TruncatedPayload:
      what = QStringLiteral("the file got shorter while it was read");
      break;
    case ReadStatus::ZeroHeader:
      what = QStringLiteral("the recording ends in zero bytes");
      break;
  }
  return QStringLiteral("%1: %2 at byte %3; played what was intact").arg(name, what).arg(offset);
}

void TTvrPlayer::FinishWalk() {
  // The record the walk stopped at says whether the end was the file's.
  TRecord end;
  const ReadStatus status = FWalker->Next(end, TPayloads::None);
  const QString problem = WalkProblemText(status, end.Offset);
  EndPlayback(TPlaybackEnd::Finished);
  if (!problem.isEmpty()) emit PlaybackProblem(problem);
}

void TTvrPlayer::StartWalk(bool voiceGoesOn) {
  const int64_t at = Position();
  // The voice from the moment on screen: the record heard there from the
  // block that holds it, and every record after it ahead of the walk.
  const uint64_t walk = FWalk;
  if (voiceGoesOn) {
    FVoiceFeed->Resume(at, FSpeed);
  } else {
    FVoiceFeed->Start(*FStream, *FTimeline, at, FSpeed);
  }
  if (!FPlaying || walk != FWalk) return;  // the feed failed
  if (FJumpWaitMs > 0) {
    SetPosition(at, at + FJumpWaitMs);
  } else {
    SetPosition(at, at);
  }
  const int64_t wait = PlayedWait(FJumpWaitMs);
  FJumpWaitMs = 0;
  // A jump's wait is a record's wait: the stop and end tests follow it.
  FWaiting = wait > 0;
  FTimedWait = FWaiting;
  FWaitEnd.Begin(TickCount(), wait);
  FStepTimer.start(static_cast<int>(std::min<int64_t>(FWaitEnd.TimerMs(), INT32_MAX)));
}

}  // namespace tvr
