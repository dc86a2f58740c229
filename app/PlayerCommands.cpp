/*
 * Carries out playback and sound commands on the player, whether they come as a TAction through
 * Do() or by direct calls. FScrubMs ties the ways of moving together: it holds a place asked for
 * by dragging but not yet sought, or -1 when there is none. Moved is emitted before playback is
 * sent elsewhere, and Done after an action. The volume is written to FHistory first, and
 * ApplyVolume() passes it from there to the voice.
 */
#include "app/PlayerCommands.h"

#include <algorithm>

#include "app/History.h"
#include "app/SpeedSteps.h"
#include "player/TvrPlayer.h"
#include "voiceout/VoicePlayer.h"

namespace tvr {

namespace {
constexpr int64_t kSkipPausesMs = 2000;
constexpr int kVolumeKeyStep = 10;

bool MovesPlayback(TAction action) {
  switch (action) {
    case TAction::Back5:
    case TAction::Forward5:
    case TAction::Back60:
    case TAction::Forward60:
    case TAction::NextPicture:
    case TAction::PreviousPicture:
    case TAction::First:
    case TAction::Last:
      return true;
    default:
      return false;
  }
}

// Do() refuses what is not listed here or in MovesPlayback(), so a new action needs an entry in
// one of them as well as a case in Do().
bool IsCommand(TAction action) {
  switch (action) {
    case TAction::PlayPause:
    case TAction::Slower:
    case TAction::Faster:
    case TAction::NormalSpeed:
    case TAction::SkipPauses:
    case TAction::Mute:
    case TAction::VolumeDown:
    case TAction::VolumeUp:
      return true;
    default:
      return MovesPlayback(action);
  }
}
}  // namespace

TPlayerCommands::TPlayerCommands(TTvrPlayer& player, TPlayerHistory& history, QObject* parent)
    : QObject(parent), FPlayer(player), FHistory(history), FScrub(this) {
  setObjectName(QStringLiteral("Commands"));
  FScrub.setSingleShot(true);
  // A zero interval fires once the events already queued are handled.
  FScrub.setInterval(0);
  connect(&FScrub, &QTimer::timeout, this, [this] {
    // The target may have been dropped by a jump, a step or Stop() while the timer was pending;
    // then there is nothing left to do.
    if (FScrubMs >= 0) Guarded([&] { Jump(FScrubMs); });
  });
}

bool TPlayerCommands::Do(TAction action) {
  if (!IsCommand(action)) return false;
  // A frame step shows the time to the millisecond until anything else is done.
  FExactTime = action == TAction::NextPicture || action == TAction::PreviousPicture;
  if (MovesPlayback(action)) emit Moved();
  Guarded([&] {
    switch (action) {
      case TAction::PlayPause:
        if (FPlayer.State() == TPlayState::Playing) {
          FPlayer.Pause();
        } else {
          FPlayer.Play();
        }
        break;
      case TAction::Back5:
      case TAction::Forward5:
        JumpBy(action == TAction::Forward5 ? 5000 : -5000);
        break;
      case TAction::Back60:
      case TAction::Forward60:
        JumpBy(action == TAction::Forward60 ? 60000 : -60000);
        break;
      case TAction::NextPicture:
      case TAction::PreviousPicture:
        // A drag target left pending would be sought after the step and undo it.
        FScrubMs = -1;
        FPlayer.StepFrame(action == TAction::NextPicture ? +1 : -1);
        break;
      case TAction::First:
        Jump(0);
        break;
      case TAction::Last:
        Jump(FPlayer.Duration());
        break;
      case TAction::Slower:
      case TAction::Faster:
        SetSpeed(NextSpeed(FPlayer.Speed(), action == TAction::Faster ? +1 : -1));
        break;
      case TAction::NormalSpeed:
        SetSpeed(1.0);
        break;
      case TAction::SkipPauses:
        FPlayer.SetSkipPauses(FPlayer.SkipPauses() > 0 ? 0 : kSkipPausesMs);
        break;
      case TAction::Mute:
        ToggleMute();
        break;
      case TAction::VolumeDown:
      case TAction::VolumeUp:
        SetVolume(FHistory.Volume() + (action == TAction::VolumeUp ? kVolumeKeyStep : -kVolumeKeyStep));
        break;
      default:
        break;
    }
  });
  emit Done(action);
  return true;
}

void TPlayerCommands::Play() {
  FExactTime = false;
  Guarded([&] { FPlayer.Play(); });
}

void TPlayerCommands::Pause() {
  FExactTime = false;
  Guarded([&] { FPlayer.Pause(); });
}

void TPlayerCommands::Stop() {
  FExactTime = false;
  FScrubMs = -1;
  emit Moved();
  Guarded([&] { FPlayer.Stop(); });
}

void TPlayerCommands::SeekTo(int64_t ms) {
  FExactTime = false;
  emit Moved();
  Guarded([&] { Jump(ms); });
}

void TPlayerCommands::ScrubTo(int64_t ms) {
  // Moves come faster than pictures can be made: each replaces the one
  // before, and the last is shown as soon as the events in hand are done.
  FExactTime = false;
  // Emitted once for a run of moves that end in one seek, not for each of them.
  if (FScrubMs < 0) emit Moved();
  FScrubMs = ms;
  if (!FScrub.isActive()) FScrub.start();
}

void TPlayerCommands::Jump(int64_t ms) {
  // Cleared so that the pending timer does not seek again. The timer's own call is unharmed, as ms
  // is a copy.
  FScrubMs = -1;
  FPlayer.Seek(ms);
}

// With a drag to 90000 still pending and playback at 10000, Forward5 seeks to 95000, not 15000.
void TPlayerCommands::JumpBy(int64_t ms) {
  // From the place last asked for, so quick presses add up.
  Jump((FScrubMs >= 0 ? FScrubMs : FPlayer.Position()) + ms);
}

void TPlayerCommands::SetSpeed(double speed) { FPlayer.SetSpeed(speed); }

// Any change of volume also turns the sound on, even a step down. From 95 a step up asks for 105
// and is held at 100.
void TPlayerCommands::SetVolume(int volume) {
  FHistory.SetVolume(std::clamp(volume, 0, 100));
  FHistory.SetMuted(false);
  ApplyVolume();
}

// The stored volume is left alone, so turning the sound on again brings back the old level.
void TPlayerCommands::ToggleMute() {
  FHistory.SetMuted(!FHistory.Muted());
  ApplyVolume();
}

void TPlayerCommands::ApplyVolume() {
  // The voice takes a fraction: a stored 35 becomes 0.35, and muted is 0.
  FPlayer.Voice().SetVolume(FHistory.Muted() ? 0.0 : FHistory.Volume() / 100.0);
  emit VolumeChanged();
}

// While playing the answer is false, even if the last action was a frame step.
bool TPlayerCommands::ExactTime() const { return FExactTime && FPlayer.State() != TPlayState::Playing; }

}  // namespace tvr
