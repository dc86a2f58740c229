#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include <utility>

#include "app/MainWindow.h"
#include "app/WindowLook.h"
#include "core/Timeline.h"

// The window's view of the controller: the seek bar, the time, the title,
// the status bar and the buttons' states, and the problems reported.

namespace tvr {

namespace {
// Larger than a 4K screen four times over.
constexpr int64_t kLargestPictureRead = int64_t(64) << 20;
}  // namespace

void TfmTevrinPlayer::ShowProblem(const QString& message) { lbProblem.SetMessage(message); }

void TfmTevrinPlayer::ShowDamage() {
  if (!FPlayer->Opened()) {
    tmDamage.stop();
    return;
  }
  // Named as soon as it is known, by the pass or by a jump that passed over
  // it, and brought up to date until the pass is done.
  const TDamageFound damage = FPlayer->Damage();
  if (damage.Complete) {
    tmDamage.stop();
    if (std::exchange(FFindDue, false)) {
      // Beside the player's own copies, reading the text of a picture this
      // large would take the player past what it may hold.
      const QSize size = frScreen.Image().Size();
      if (int64_t(size.width()) * size.height() * 4 <= kLargestPictureRead) {
        StartFindIndex();
      } else {
        FFindIndex.Decline(QStringLiteral("The screen's text of pictures of %1 x %2 is not read in the player; "
                                          "`tvrtool index` reads it")
                               .arg(size.width())
                               .arg(size.height()));
      }
    }
  }
  // Damaged spans of the file, passed over: marked on the seek bar, and the
  // first one said ("12.4 s damaged at 00:37, resumed at 00:49").
  std::vector<std::pair<int64_t, int64_t>> marked;
  for (const TDamageFound::TSpan& span : damage.Spans) {
    marked.emplace_back(span.StartMs, std::max(span.ResumedMs, span.PicturesMs));
  }
  sbSeek.SetDamaged(std::move(marked));
  QString spans;
  if (!damage.Spans.empty()) {
    const TDamageFound::TSpan& first = damage.Spans.front();
    const int64_t duration = FPlayer->Duration();
    spans = QStringLiteral("%1 s damaged at %2, resumed at %3")
                .arg(first.LostMs / 1000.0, 0, 'f', 1)
                .arg(ClockText(first.StartMs, duration), ClockText(first.ResumedMs, duration));
    if (first.PicturesMs > first.ResumedMs) {
      spans += QStringLiteral(" (pictures at %1)").arg(ClockText(first.PicturesMs, duration));
    }
    if (damage.Spans.size() > 1) spans += QStringLiteral("; %1 more damaged stretches").arg(damage.Spans.size() - 1);
  }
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
  if ((what.isEmpty() && spans.isEmpty()) || (!lbProblem.Message().isEmpty() && lbProblem.Message() != FDamageText)) {
    return;
  }
  QString text = spans;
  if (!what.isEmpty()) {
    if (!text.isEmpty()) text += QStringLiteral("; ");
    text += QStringLiteral("%1 skipped; the first at byte %2")
                .arg(what.join(QStringLiteral(" and ")))
                .arg(damage.FirstOffset);
  }
  if (text == lbProblem.Message()) return;
  FDamageText = text;
  lbProblem.SetMessage(text, /*quiet=*/true);
}

void TfmTevrinPlayer::ShowProblemBox() {
  QMessageBox box(QMessageBox::Warning, QApplication::applicationDisplayName(), lbProblem.Message(), QMessageBox::Ok,
                  this);
  box.setObjectName(QStringLiteral("ProblemBox"));
  box.exec();
}

void TfmTevrinPlayer::ShowState() {
  if (!FPlayer) return;
  const TPlayState state = FPlayer->State();
  const int64_t duration = FPlayer->Duration();
  const int64_t position = std::min(FPlayer->Position(), duration);
  sbSeek.SetDuration(duration);
  sbSeek.SetPosition(position);
  FollowOutline();
  if (state == TPlayState::Playing) FExactTime = false;
  const QString time = (FExactTime ? ExactClockText(position, duration) : ClockText(position, duration)) +
                       QStringLiteral(" / ") + ClockText(duration, duration);
  lbTime.setText(time);
  const QString name = QFileInfo(FPlayer->FileName()).fileName();
  const QString title = state == TPlayState::Closed ? FCaption : name + QStringLiteral(" — ") + FCaption;
  if (windowTitle() != title) setWindowTitle(title);
  lbHint.setVisible(state == TPlayState::Closed);
  lbHint.setGeometry(frScreen.rect());
  QStringList status;
  if (state != TPlayState::Closed) {
    status << name;
    const QSize size = frScreen.Image().Size();
    if (!size.isEmpty()) status << QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
    // A file with no record in it has nothing to be at the end of.
    const bool nothing = FPlayer->Timeline() && FPlayer->Timeline()->Count() == 0 && state == TPlayState::AtTheEnd;
    status << (nothing ? QStringLiteral("Nothing to play") : StateText(state)) << time;
    if (FPlayer->Speed() != 1.0) status << SpeedText(FPlayer->Speed());
    if (FPlayer->SkipPauses() > 0) status << QStringLiteral("skipping pauses");
    if (frScreen.ActualSize()) status << QStringLiteral("1:1");
    if (FHistory.Muted()) {
      status << QStringLiteral("muted");
    } else if (FHistory.Volume() != TPlayerHistory::kDefaultVolume) {
      status << QStringLiteral("volume %1%").arg(FHistory.Volume());
    }
  }
  const QString text = status.join(QStringLiteral("   "));
  if (lbStatus.text() != text) {
    lbStatus.setText(text);
    // The state and time are never cut: what else the bar holds (a problem,
    // the text being read) takes what they leave.
    lbStatus.setMinimumWidth(lbStatus.sizeHint().width());
  }
  btPlay.SetLit(state == TPlayState::Playing);
  btPause.SetLit(state == TPlayState::Paused);
  if (state == TPlayState::Playing) {
    if (!tmPosition.isActive()) tmPosition.start();
  } else {
    tmPosition.stop();
  }
}

}  // namespace tvr
