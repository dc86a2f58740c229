#include "player/TvrPlayer.h"

#include <algorithm>
#include <cmath>
#include <QFileInfo>
#include <new>

#include "core/RecordingRule.h"
#include "player/RecordRoute.h"
#include "player/ScreenTarget.h"
#include "voiceout/VoicePlayer.h"

namespace tvr {

namespace {
constexpr int kResetIntervalR4 = 10;
constexpr int kResetIntervalR3 = 5;
// The player's checkpoints share the process with its pictures (three of the
// screen's size at least), so they get less than a tool's: a jump between
// them decodes from a key frame, a few milliseconds each even at 4K.
constexpr int64_t kSeekBudget = int64_t(32) << 20;
// Past this many records (tens of MB of index) a recording plays without
// jumps rather than costing the player hundreds of MB.
constexpr size_t kSeekMaxRecords = 1'000'000;
}  // namespace

TTvrPlayer::TTvrPlayer(TRevision revision, TScreenTarget& screen, QObject* parent)
    : QObject(parent),
      FRevision(revision),
      FPacer(revision == TRevision::R4 ? TPacer::Rule::NoCatchUp : TPacer::Rule::CarryDebt) {
  FVoice = std::make_unique<TVoicePlayer>(nullptr);
  FVoice->SetOnSound([this](QObject*, bool heard) { SoundChanged(heard); });
  FVoice->SetOnError([this](QObject*, int code, const QString&) {
    // Only the open can fail for want of a server (another sound output
    // than the server's own); the rest are the layer's refusals of a buffer.
    if (code == -1) SoundChanged(false);
  });
  FVoiceFeed = std::make_unique<TVoiceFeed>(*FVoice, [this](const std::exception& error, size_t record) {
    // The voice may be playing out after the walk has ended.
    if (FPlaying) {
      FailPlayback(error, record);
    } else {
      emit PlaybackError(FailureText(error, record),
                         FailureOf(record, dynamic_cast<const std::bad_alloc*>(&error) != nullptr));
    }
  });
  if (revision == TRevision::R4) {
    FRoute = MakeWorkerRoute(screen, *FVoice, [this](const std::string& why, size_t record) {
      // On the worker thread: told on the window thread.
      const uint64_t opening = FOpening.load();
      QMetaObject::invokeMethod(
          this, [this, why = QString::fromStdString(why), record, opening] { WorkerFailed(why, record, opening); },
          Qt::QueuedConnection);
    });
  } else {
    FRoute = MakeWindowThreadRoute(screen, *FVoice);
  }
  FOpened = false;
  FStopRequested = true;
  FVoice->SetResetInterval(revision == TRevision::R4 ? kResetIntervalR4 : kResetIntervalR3);

  FStepTimer.setSingleShot(true);
  FStepTimer.setTimerType(Qt::PreciseTimer);
  connect(&FStepTimer, &QTimer::timeout, this, &TTvrPlayer::Step);
}

TTvrPlayer::~TTvrPlayer() {
  FStepTimer.stop();
  FVoiceFeed->Clear();
  FVoice.reset();
  FRoute.reset();  // the worker, if any, ends and is joined here
}

void TTvrPlayer::Open(const QString& fileName) {
  FRoute->Opening();
  // Throws before anything of ours changes when the file cannot be had.
  auto stream = std::make_unique<TFileStream>(fileName.toStdString(), TFileStream::Share::Exclusive);
  if (FPlaying) EndPlayback(TPlaybackEnd::Cut);
  FVoiceFeed->Clear();
  FWalker.reset();
  ++FOpening;
  FJumpDamaged = 0;
  FJumpFirstDamage = -1;
  FStream = std::move(stream);
  FTimeline = std::make_unique<TTimeline>();
  FWalker = std::make_unique<TRecordWalker>(*FStream, *FTimeline);
  FResume = false;
  FOpened = true;
  FFileName = fileName;
  FFinished = false;
  ForgetJump();
  // Jumps go through an index and checkpoints of their own; a file that
  // cannot be indexed still plays, without them.
  FSeek.reset();
  try {
    FSeek = std::make_unique<TSeekEngine>(
        fileName.toStdString(),
        TSeekOptions{.BudgetBytes = kSeekBudget, .MaxRecords = kSeekMaxRecords, .KeepPictureBytes = kSeekKeepPicture});
  } catch (const std::exception&) {
  }
  emit StateChanged();
}

void TTvrPlayer::Close() {
  FOpened = false;
  FVoiceFeed->Clear();
  FVoice->Close();
  FRoute->Closing();
  if (FPlaying) EndPlayback(TPlaybackEnd::Cut);
  ++FOpening;
  FWalker.reset();
  FTimeline.reset();
  FStream.reset();
  FSeek.reset();
  FFileName.clear();
  ForgetJump();
  emit StateChanged();
}

void TTvrPlayer::Play() {
  if (!FOpened) return;
  if (FPlaying) {
    // A Pause or Stop pressed during the wait in hand is taken back: the walk
    // goes on (from the first record after a Stop, which rewound the file).
    FStopRequested = false;
    return;
  }
  FStopRequested = false;
  if (FWalker->AtEnd()) {
    FWalker->SetNextIndex(0);
    FResume = false;
    ForgetJump();
  }
  // The voice handed over before a Pause still plays where the device stayed
  // open (R3): the feed goes on after it. Otherwise, and after a finished
  // playback, what is left gives way to the new one.
  const bool voiceGoesOn = FResume && FVoice->Opened() && FVoiceFeed->Started();
  if (!voiceGoesOn) FVoiceFeed->Clear();
  FRoute->Starting(FResume);
  FResume = true;
  FFinished = false;
  FPacer.Begin(TickCount());
  FPlaying = true;
  FFailureTold = false;
  ++FWalk;
  StartWalk(voiceGoesOn);
  emit StateChanged();
}

void TTvrPlayer::Pause() {
  FStopRequested = true;
  emit StateChanged();
}

void TTvrPlayer::Stop() {
  FStopRequested = true;
  if (FOpened) {
    FWalker->SetNextIndex(0);
    FResume = false;
    FFinished = false;
    ForgetJump();
    // A running playback shows it once its record in hand is done.
    if (!FPlaying) ShowFirstPicture();
  }
  emit StateChanged();
}

void TTvrPlayer::ShowFirstPicture() {
  // The time reads 00:00: the picture is the one playing from the start
  // shows first, or black when the recording has none.
  if (!FSeek) return;
  if (FSeek->FrameCount() == 0) {
    FRoute->Jumped({}, false);
    return;
  }
  std::vector<uint8_t> handed;
  const TStillView still = Lend(FSeek->ViewOfFrame(0), handed);
  FRoute->Jumped(still.Bmp, still.CutShort);
}

// One record per step. The wait after a record is the single-shot timer, so
// the window keeps painting and answering while it runs; the stop test and
// the end test come when the wait is over, as the next step begins.
void TTvrPlayer::Step() {
  if (!FPlaying) return;
  if (FWaiting) {
    FWaiting = false;
    if (FTimedWait) {
      FWaitEnd.SleepRest();
      FPacer.WaitDone(TickCount());
    }
    if (FStopRequested || !FOpened) {
      EndPlayback(TPlaybackEnd::Cut);
      return;
    }
    if (FWalker->AtEnd()) {
      FinishWalk();
      return;
    }
  }

  FPacer.RecordStarted(TickCount());
  // A cut-short or impossible record ends the walk like the end of the file;
  // nothing of it is acted on. Payloads of kinds nobody handles are passed
  // over unread. A payload that cannot be had (no memory for it) ends the
  // walk as a damaged record does.
  // Voice payloads are not read here: the voice feed has handed them over
  // ahead of the walk.
  ReadStatus status = ReadStatus::EndOfFile;
  try {
    // What is not a recording is not walked (core/RecordingRule.h). Judged
    // as a walk begins, not at the opening: a file still being written may
    // hold nothing yet.
    if (FWalker->NextIndex() == 0) {
      if (const TRecordingVerdict verdict = JudgeRecording(*FStream, *FTimeline); !verdict.IsRecording()) {
        EndPlayback(TPlaybackEnd::Finished);
        emit PlaybackProblem(QString::fromStdString(verdict.Message(QFileInfo(FFileName).fileName().toStdString())));
        return;
      }
    }
    status = FWalker->Next(FRecord, TPayloads::Frames);
  } catch (const std::exception& e) {
    FailPlayback(e, FWalker->NextIndex());
    return;
  }
  if (status != ReadStatus::Ok) {
    const QString problem = WalkProblemText(status, FRecord.Offset);
    EndPlayback(TPlaybackEnd::Finished);
    if (!problem.isEmpty()) emit PlaybackProblem(problem);
    return;
  }
  const uint64_t walk = FWalk;
  emit RecordStarted(FRecord.Offset, FRecord.Header.Kind, FRecord.Header.Delay);
  // A receiver may have stopped this walk, or closed the file and started
  // another one; the record read here then belongs to nobody.
  if (!FPlaying || walk != FWalk) return;
  FVoiceFeed->WalkAt(FRecord.StartMs);
  if (!FPlaying || walk != FWalk) return;  // the feed failed
  try {
    HandleRecord(FRecord);
  } catch (const std::exception& e) {
    FRecord.Payload = {};
    FailPlayback(e, FRecord.Index);
    return;
  }
  FRecord.Payload = {};

  SetPosition(FRecord.StartMs, FRecord.StartMs + std::max(0, FRecord.Header.Delay));
  const auto delay = static_cast<int32_t>(std::min<int64_t>(PlayedWait(FRecord.Header.Delay), INT32_MAX));
  const uint32_t handled = TickCount();
  const int64_t wait = FPacer.WaitAfter(delay, handled);
  // With no wait the reference time is taken at once, so the event loop's
  // work before the next step counts against the schedule too.
  FTimedWait = wait > 0;
  if (!FTimedWait) FPacer.WaitDone(TickCount());
  FWaiting = true;
  FWaitEnd.Begin(handled, wait);
  FStepTimer.start(static_cast<int>(std::min<int64_t>(FWaitEnd.TimerMs(), INT32_MAX)));
}

void TTvrPlayer::HandleRecord(TRecord& record) {
  const TRecordHeader& header = record.Header;
  // A delta after a damaged span would build on a lost picture: the last
  // picture stays until the next key frame, in both revisions, as seeking
  // shows it (the decoding would refuse it, and R3 would stop there).
  if (header.AfterLoss) return;
  // Voice records are the voice feed's, handed over ahead of the walk.
  if (IsFrameKind(header.Kind)) FRoute->Frame(header, std::move(record.Payload), record.Index);
}

void TTvrPlayer::SoundChanged(bool heard) {
  if (heard == FSoundHeard) return;
  FSoundHeard = heard;
  emit SoundProblem(heard ? QString() : QStringLiteral("No sound: the sound server is not running"));
  // The voice comes back at the moment on screen, not where it stopped; what
  // the device took since it was back, before this heard of it, goes.
  if (heard && FPlaying && FOpened && FVoice->Opened()) {
    FVoiceFeed->Clear();
    FVoice->Close();
    FVoice->Open();
    FVoiceFeed->Start(*FStream, *FTimeline, Position(), FSpeed);
  }
}

void TTvrPlayer::FailPlayback(const std::exception& error, size_t record) {
  const QString message = FailureText(error, record);
  const TPlaybackFailure failure = FailureOf(record, dynamic_cast<const std::bad_alloc*>(&error) != nullptr);
  EndPlayback(TPlaybackEnd::Cut);
  emit PlaybackError(message, failure);
}

void TTvrPlayer::WorkerFailed(const QString& why, size_t record, uint64_t opening) {
  if (opening != FOpening.load() || !FOpened || FFailureTold) return;
  FFailureTold = true;
  emit PlaybackError(FailureText(why, record), FailureOf(record, why == QStringLiteral("Not enough memory")));
}

TPlaybackFailure TTvrPlayer::FailureOf(size_t record, bool outOfMemory) const {
  TPlaybackFailure failure;
  failure.OutOfMemory = outOfMemory;
  if (FTimeline && record < FTimeline->Count()) {
    failure.AtMs = (*FTimeline)[record].StartMs;
    failure.Kind = (*FTimeline)[record].Header.Kind;
  }
  return failure;
}

QString TTvrPlayer::FailureText(const std::exception& error, size_t record) const {
  if (dynamic_cast<const std::bad_alloc*>(&error)) return FailureText(QStringLiteral("Not enough memory"), record);
  return FailureText(QString::fromStdString(error.what()), record);
}

QString TTvrPlayer::FailureText(const QString& why, size_t record) const {
  QString message = why;
  // Which file and where, so the message means something on its own.
  if (FStream && FTimeline && record < FTimeline->Count()) {
    message = QStringLiteral("%1: %2 (record %3 at byte %4)")
                  .arg(QString::fromStdString(FStream->FileName()), message)
                  .arg(qulonglong(record) + 1)
                  .arg(qlonglong((*FTimeline)[record].Offset));
  }
  return message;
}

void TTvrPlayer::EndPlayback(TPlaybackEnd how) {
  // Voice cut off is handed over no further; at the end of the recording it
  // plays out; a jump's own steps drop it (JumpTo, the route's Jumped).
  if (how == TPlaybackEnd::Cut) FVoiceFeed->Stop();
  // The position stays where the playback left it: the end of the wait in
  // hand, which a Pause lets run out.
  const int64_t at = how == TPlaybackEnd::Finished ? Duration() : Position();
  FPlaying = false;
  FWaiting = false;
  FStepTimer.stop();
  FFinished = how == TPlaybackEnd::Finished;
  if (FOpened && FResume) SetPosition(at, at);
  FRoute->Ended(how);
  // Cut short with nothing to resume: a Stop.
  if (how == TPlaybackEnd::Cut && FOpened && !FResume) ShowFirstPicture();
  emit PlaybackEnded();
  // A jump shows its own picture and says its own state once it is done.
  if (how != TPlaybackEnd::Jump) emit StateChanged();
}

}  // namespace tvr
