/*
 * Gathers the state of the player, the history and the commands and writes it into the window's
 * widgets. Signals and the position timer call Refresh, which queues a single RefreshNow; that
 * rewrites the time, title, status line and buttons and then emits Refreshed. Messages over the
 * picture and problem texts skip this queue and are written at once. A second timer, started by
 * WatchDamage, polls the player's damage findings until they are complete or the recording is
 * closed. The damage line and the sound message each remember their last text, so that they
 * replace or clear their own words and leave other problems standing.
 */
#include "app/StatusPresenter.h"

#include <QFileInfo>
#include <QLabel>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "app/Controls.h"
#include "app/History.h"
#include "app/OnScreenMessage.h"
#include "app/PlayerCommands.h"
#include "app/ProblemLabel.h"
#include "app/SeekBar.h"
#include "app/WindowLook.h"
#include "core/Timeline.h"
#include "core/TvrFormat.h"
#include "player/TvrPlayer.h"
#include "view/ScreenView.h"

namespace tvr {

namespace {
constexpr int kPositionInterval = 200;  // ms between looks at the position while playing
constexpr int kDamageInterval = 500;    // ms between looks at what the pass over the recording found
}  // namespace

// Neither timer is started here: RefreshNow runs the position timer while playing, and WatchDamage
// starts the damage timer. Nothing is written to the widgets until the first Refresh.
TStatusPresenter::TStatusPresenter(TStatusWidgets widgets, TTvrPlayer& player, const TPlayerHistory& history,
                                   const TPlayerCommands& commands, QString caption, QObject* parent)
    : QObject(parent),
      FWidgets(widgets),
      FPlayer(player),
      FHistory(history),
      FCommands(commands),
      FCaption(std::move(caption)),
      FPosition(this),
      FDamage(this) {
  setObjectName(QStringLiteral("Status"));
  FPosition.setInterval(kPositionInterval);
  connect(&FPosition, &QTimer::timeout, this, &TStatusPresenter::Refresh);
  FDamage.setInterval(kDamageInterval);
  connect(&FDamage, &QTimer::timeout, this, &TStatusPresenter::LookAtDamage);
  connect(&player, &TTvrPlayer::StateChanged, this, &TStatusPresenter::Refresh);
  connect(&player, &TTvrPlayer::PlaybackProblem, this, &TStatusPresenter::ShowProblem);
  connect(&player, &TTvrPlayer::SoundProblem, this, &TStatusPresenter::ShowSound);
  connect(&player, &TTvrPlayer::PlaybackError, this,
          [this](const QString&, const TPlaybackFailure& failure) { ShowFailure(failure); });
  // Every picture changes the screen, but the status bar names only its size.
  connect(&FWidgets.Screen.Image(), &TScreenImage::Changed, this, [this] {
    // FShownSize is set by RefreshNow, so a run of pictures of one size asks for no refresh from
    // here.
    if (FWidgets.Screen.Image().Size() != FShownSize) Refresh();
  });
}

void TStatusPresenter::Refresh() {
  // exchange returns the old flag: the first call finds false and queues the refresh, and later
  // calls find true and return until RefreshNow clears it.
  if (std::exchange(FDirty, true)) return;
  QMetaObject::invokeMethod(this, &TStatusPresenter::RefreshNow, Qt::QueuedConnection);
}

QString TStatusPresenter::TimeText() const {
  const int64_t duration = FPlayer.Duration();
  // The position is held to the duration, so the time cannot read past the end: 65300 of 65000 ms
  // shows as "01:05 / 01:05". Both halves are given the duration, which picks the hour or tenths
  // form for them alike; exact time adds milliseconds to the position alone, as in "01:05.000 /
  // 01:05".
  const int64_t position = std::min(FPlayer.Position(), duration);
  return (FCommands.ExactTime() ? ExactClockText(position, duration) : ClockText(position, duration)) +
         QStringLiteral(" / ") + ClockText(duration, duration);
}

void TStatusPresenter::RefreshNow() {
  // Cleared before the widgets are written, so that a Refresh asked for during this run queues
  // another one and is not lost.
  FDirty = false;
  ++FRefreshes;
  const TPlayState state = FPlayer.State();
  const int64_t duration = FPlayer.Duration();
  FWidgets.Seek.SetDuration(duration);
  FWidgets.Seek.SetPosition(std::min(FPlayer.Position(), duration));
  const QString time = TimeText();
  FWidgets.Time.setText(time);
  const QString name = QFileInfo(FPlayer.FileName()).fileName();
  const QString title = state == TPlayState::Closed ? FCaption : name + QStringLiteral(" — ") + FCaption;
  if (FWidgets.Window.windowTitle() != title) FWidgets.Window.setWindowTitle(title);
  FWidgets.Hint.setVisible(state == TPlayState::Closed);
  FWidgets.Hint.setGeometry(FWidgets.Screen.rect());
  // Noted even when empty or closed, as the picture handler compares the next picture's size with
  // it.
  FShownSize = FWidgets.Screen.Image().Size();
  QStringList status;
  if (state != TPlayState::Closed) {
    status << name;
    if (!FShownSize.isEmpty()) status << QStringLiteral("%1 × %2").arg(FShownSize.width()).arg(FShownSize.height());
    // A file with no record in it has nothing to be at the end of.
    const bool nothing = FPlayer.Timeline() && FPlayer.Timeline()->Count() == 0 && state == TPlayState::AtTheEnd;
    status << (nothing ? QStringLiteral("Nothing to play") : StateText(state)) << time;
    // 1.0 is exact in a double and is one of the speed steps, so a plain comparison finds normal
    // speed.
    if (FPlayer.Speed() != 1.0) status << SpeedText(FPlayer.Speed());
    if (FPlayer.SkipPauses() > 0) status << QStringLiteral("skipping pauses");
    if (FWidgets.Screen.ActualSize()) status << QStringLiteral("1:1");
    // Mute hides the volume figure, and the default volume is left out, so the line names just
    // what departs from the usual.
    if (FHistory.Muted()) {
      status << QStringLiteral("muted");
    } else if (FHistory.Volume() != TPlayerHistory::kDefaultVolume) {
      status << QStringLiteral("volume %1%").arg(FHistory.Volume());
    }
  }
  const QString text = status.join(QStringLiteral("   "));
  if (FWidgets.Status.text() != text) {
    // The text goes in before the width is set, because sizeHint() is worked out from the text the
    // label holds.
    FWidgets.Status.setText(text);
    // The state and time are never cut: what else the bar holds (a problem,
    // the text being read) takes what they leave.
    FWidgets.Status.setMinimumWidth(FWidgets.Status.sizeHint().width());
  }
  FWidgets.Play.SetLit(state == TPlayState::Playing);
  FWidgets.Pause.SetLit(state == TPlayState::Paused);
  if (state == TPlayState::Playing) {
    // start() on a running QTimer begins its interval anew, so refreshes arriving faster than
    // every 200 ms would keep putting off the tick.
    if (!FPosition.isActive()) FPosition.start();
  } else {
    FPosition.stop();
  }
  // Emitted last, so that a directly connected listener finds the widgets already up to date.
  emit Refreshed();
}

// Call this after the action has taken effect: the words come from the state as it is now. A jump
// names the position reached, and PlayPause says "Play" if the player is now playing.
void TStatusPresenter::Say(TAction action) {
  const QString at = TimeText();
  QString text;
  switch (action) {
    case TAction::PlayPause:
      text = FPlayer.State() == TPlayState::Playing ? QStringLiteral("Play") : QStringLiteral("Pause");
      break;
    case TAction::Back5:
    case TAction::Back60:
    case TAction::First:
      text = QStringLiteral("◀◀ ") + at;
      break;
    case TAction::Forward5:
    case TAction::Forward60:
    case TAction::Last:
      text = QStringLiteral("▶▶ ") + at;
      break;
    case TAction::NextPicture:
    case TAction::PreviousPicture:
      text =
          (action == TAction::NextPicture ? QStringLiteral("Next picture  ") : QStringLiteral("Previous picture  ")) +
          at;
      break;
    case TAction::Slower:
    case TAction::Faster:
    case TAction::NormalSpeed:
      text = QStringLiteral("Speed ") + SpeedText(FPlayer.Speed());
      break;
    case TAction::Mute:
    case TAction::VolumeDown:
    case TAction::VolumeUp:
      text = FHistory.Muted() ? QStringLiteral("Muted") : QStringLiteral("Volume %1 %").arg(FHistory.Volume());
      break;
    case TAction::SkipPauses:
      text = FPlayer.SkipPauses() > 0 ? QStringLiteral("Skipping pauses (waits cut to 2 s)")
                                      : QStringLiteral("Pauses played in full");
      break;
    case TAction::ActualSize:
      text = FWidgets.Screen.ActualSize() ? QStringLiteral("1:1") : QStringLiteral("Fit to the window");
      break;
    case TAction::Window50:
    case TAction::Window100:
    case TAction::Window200:
      // With no picture there is no size to take a percentage of, so nothing is said.
      if (FWidgets.Screen.Image().Size().isEmpty()) return;
      text = QStringLiteral("Window %1 %")
                 .arg(action == TAction::Window50    ? 50
                      : action == TAction::Window100 ? 100
                                                     : 200);
      break;
    default:
      return;  // what shows itself (dialogs, full screen) needs no word
  }
  // Volume and mute come from the history, not the recording, so they are said even with nothing
  // open; the other actions need an opened player.
  const bool volume = action == TAction::Mute || action == TAction::VolumeDown || action == TAction::VolumeUp;
  if (FPlayer.Opened() || volume) Say(text);
}

void TStatusPresenter::Say(const QString& text) { FWidgets.Message.Say(text); }

void TStatusPresenter::ShowProblem(const QString& message) { FWidgets.Problem.SetMessage(message); }

void TStatusPresenter::ShowSound(const QString& message) {
  if (!message.isEmpty()) {
    // Kept to recognise this message later. If another problem has replaced it by the time the
    // sound is back, the label no longer equals this text and is left alone; the memory is cleared
    // either way.
    FSoundText = message;
    ShowProblem(message);
  } else if (!FSoundText.isEmpty() && FWidgets.Problem.Message() == FSoundText) {
    ShowProblem(QString());
  }
  if (message.isEmpty()) FSoundText.clear();
}

// The tests go from general to particular: a negative time has no place to name, lack of memory
// comes before damage, and then the record's kind picks the words. A key frame failing at 83000 ms
// of a two-minute recording gives "Picture at 01:23 is damaged; showing the last good picture".
void TStatusPresenter::ShowFailure(const TPlaybackFailure& failure) {
  const QString at = ClockText(std::max<int64_t>(failure.AtMs, 0), FPlayer.Duration());
  const bool picture = failure.Kind == rkKeyFrame || failure.Kind == rkDeltaFrame;
  QString text;
  if (failure.AtMs < 0) {
    text = failure.OutOfMemory ? QStringLiteral("Not enough memory to go on playing")
                               : QStringLiteral("The recording could not be read further");
  } else if (failure.OutOfMemory) {
    text = QStringLiteral("Not enough memory for the %1 at %2")
               .arg(picture ? QStringLiteral("picture") : QStringLiteral("voice"), at);
  } else if (picture) {
    text = QStringLiteral("Picture at %1 is damaged; showing the last good picture").arg(at);
  } else if (failure.Kind == rkVoice) {
    text = QStringLiteral("Voice at %1 is damaged; it is left out").arg(at);
  } else {
    text = QStringLiteral("The recording could not be read past %1").arg(at);
  }
  ShowProblem(text);
}

void TStatusPresenter::WatchDamage() {
  // With this empty, a message already in the label counts as someone else's and holds back the
  // damage line until it is cleared.
  FDamageText.clear();
  FDamage.start();
}

void TStatusPresenter::LookAtDamage() {
  if (!FPlayer.Opened()) {
    // A recording closed before its pass ended stops the polling without PassDone.
    FDamage.stop();
    return;
  }
  // Named as soon as it is known, by the pass or by a jump that passed over
  // it, and brought up to date until the pass is done.
  const TDamageFound damage = FPlayer.Damage();
  if (damage.Complete) {
    // No further look follows, but this one goes on below, so the final figures are still shown.
    FDamage.stop();
    emit PassDone();
  }
  // Damaged spans of the file, passed over: marked on the seek bar, and the
  // first one said ("12.4 s damaged at 00:37, resumed at 00:49").
  std::vector<std::pair<int64_t, int64_t>> marked;
  for (const TDamageFound::TSpan& span : damage.Spans) {
    // The mark runs until both the records and the pictures are back: start 37000, resumed 49000
    // and pictures 52000 mark 37 to 52 s.
    marked.emplace_back(span.StartMs, std::max(span.ResumedMs, span.PicturesMs));
  }
  // The full list is handed over on each look, even an empty one, so spans of a recording opened
  // earlier are not carried over.
  FWidgets.Seek.SetDamaged(std::move(marked));
  QString spans;
  if (!damage.Spans.empty()) {
    const TDamageFound::TSpan& first = damage.Spans.front();
    const int64_t duration = FPlayer.Duration();
    // The first arg() fills %1 with seconds to one decimal, and the pair then fills %2 and %3.
    spans = QStringLiteral("%1 s damaged at %2, resumed at %3")
                .arg(first.LostMs / 1000.0, 0, 'f', 1)
                .arg(ClockText(first.StartMs, duration), ClockText(first.ResumedMs, duration));
    if (first.PicturesMs > first.ResumedMs) {
      spans += QStringLiteral(" (pictures at %1)").arg(ClockText(first.PicturesMs, duration));
    }
    if (damage.Spans.size() > 1) spans += QStringLiteral("; %1 more damaged stretches").arg(damage.Spans.size() - 1);
  }
  // A negative PicturesFromMs means that no picture was found at all.
  if (damage.StartsWithDelta) {
    // Said first: it is why the screen stays black at the start.
    const QString first = damage.PicturesFromMs < 0
                              ? QStringLiteral(
                                    "The first frame is damaged: a change with no picture before it; "
                                    "there is no picture to show")
                              : QStringLiteral(
                                    "The first frame is damaged: a change with no picture before it; "
                                    "pictures begin at %1")
                                    .arg(ClockText(damage.PicturesFromMs, FPlayer.Duration()));
    spans = spans.isEmpty() ? first : first + QStringLiteral("; ") + spans;
  }
  // The counts are joined into one phrase: 3 frames and 1 odd record, the first at 5120, give "3
  // damaged frames and 1 record of an unknown kind skipped; the first at byte 5120".
  QStringList what;
  if (damage.Frames > 0) {
    what << (damage.Frames == 1 ? QStringLiteral("1 damaged frame")
                                : QStringLiteral("%1 damaged frames").arg(damage.Frames));
  }
  if (damage.OddRecords > 0) {
    what << (damage.OddRecords == 1 ? QStringLiteral("1 record of an unknown kind")
                                    : QStringLiteral("%1 records of unknown kinds").arg(damage.OddRecords));
  }
  // What went wrong outright stays; this is the lesser news.
  const QString shown = FWidgets.Problem.Message();
  // The label may be written if it is empty or still holds the line from an earlier look. If
  // nothing was found, it is left as it is.
  if ((what.isEmpty() && spans.isEmpty()) || (!shown.isEmpty() && shown != FDamageText)) return;
  QString text = spans;
  if (!what.isEmpty()) {
    if (!text.isEmpty()) text += QStringLiteral("; ");
    text += QStringLiteral("%1 skipped; the first at byte %2")
                .arg(what.join(QStringLiteral(" and ")))
                .arg(damage.FirstOffset);
  }
  // An equal text was put there by an earlier look, so FDamageText already matches it.
  if (text == shown) return;
  // Remembered so that the next look knows the label's text as its own and may update it.
  FDamageText = text;
  FWidgets.Problem.SetMessage(text, /*quiet=*/true);
}

}  // namespace tvr
