#include <QStringList>
#include <algorithm>

#include "app/MainWindow.h"
#include "core/TimeText.h"

// Find: the find bar over the picture, the hits of what is typed in it
// (marked on the seek bar too), and the jumps to them with the found words
// outlined. The screen's text is read in the background once a recording
// is opened; playing never waits for it.

namespace tvr {

namespace {
constexpr int kPictures = 40;  // hits whose pictures are made at once; the first ones

// Where in the line's box the pattern stands: the box narrowed to the
// pattern's share of the line's characters, as screen text is mostly of
// one width a character; the whole box when the line does not hold it as typed.
QRect FoundBox(const text::TTextLine& hit, const QString& pattern) {
  const QRect box(hit.Box.X, hit.Box.Y, hit.Box.W, hit.Box.H);
  const QString line = QString::fromStdString(hit.Text);
  const QString needle = pattern.simplified();
  const int at = line.indexOf(needle, 0, Qt::CaseInsensitive);
  if (at < 0 || line.isEmpty() || needle.isEmpty()) return box;
  const double perChar = double(box.width()) / line.size();
  return QRect(box.x() + int(at * perChar), box.y(), std::max(4, int(needle.size() * perChar + 0.5)), box.height());
}
}  // namespace

void TfmTevrinPlayer::BuildFind() {
  lbIndexing.setObjectName(QStringLiteral("lbIndexing"));
  StatusBar.addPermanentWidget(&lbIndexing);
  lbIndexing.hide();
  connect(&FFindBar, &TFindBar::PatternChanged, this, &TfmTevrinPlayer::RunFind);
  connect(&FFindBar, &TFindBar::StepAsked, this, &TfmTevrinPlayer::FindStep);
  connect(&FFindBar, &TFindBar::Chosen, this, &TfmTevrinPlayer::JumpToHit);
  connect(&FFindBar, &TFindBar::Closed, this, [this] {
    sbSeek.SetMarks({});
    FHitOutline.hide();
    FOutlineMs = -1;
    setFocus();
  });
  connect(&FHitPictures, &THitPictures::Ready, this,
          [this](qint64 ms, const QImage& picture) { FFindBar.SetPicture(ms, picture); });
  connect(&FFindIndex, &TFindIndexer::Progress, this, &TfmTevrinPlayer::ShowFindStatus);
  connect(&FFindIndex, &TFindIndexer::LinesAdded, this, [this] {
    if (FFindBar.isVisible()) RunFind();
  });
  connect(&FFindIndex, &TFindIndexer::Finished, this, [this] {
    if (FFindBar.isVisible()) RunFind();
    ShowFindStatus();
  });
  connect(&FFindIndex, &TFindIndexer::Failed, this, &TfmTevrinPlayer::ShowFindStatus);
}

void TfmTevrinPlayer::StartFindIndex() {
  const QString file = FPlayer && FPlayer->Opened() ? FPlayer->FileName() : QString();
  FFindIndex.Start(file, file.isEmpty() ? 0 : FPlayer->Position());
  FHitPictures.SetRecording(file);
  FHits.clear();
  FHitIndex = -1;
  FOutlineMs = -1;
  FHitOutline.hide();
  FFindBar.SetHits(FHits);
  sbSeek.SetMarks({});
  if (FFindBar.isVisible()) RunFind();
  ShowFindStatus();
}

void TfmTevrinPlayer::OpenFind() {
  FFindBar.Open();
  RunFind();
}

void TfmTevrinPlayer::RunFind() {
  const QString pattern = FFindBar.Pattern();
  FHits = pattern.trimmed().isEmpty() ? std::vector<text::TTextLine>{} : FFindIndex.Search(pattern);
  FHitIndex = -1;
  FFindBar.SetHits(FHits);
  std::vector<int64_t> marks;
  marks.reserve(FHits.size());
  for (const text::TTextLine& hit : FHits) marks.push_back(hit.StartMs);
  sbSeek.SetMarks(FFindBar.isVisible() ? marks : std::vector<int64_t>{});
  for (size_t i = 0; i < FHits.size() && i < size_t(kPictures); ++i) {
    if (i == 0 || FHits[i].StartMs != FHits[i - 1].StartMs) FHitPictures.Ask(FHits[i].StartMs);
  }
  ShowFindStatus();
}

void TfmTevrinPlayer::ShowFindStatus() {
  const bool busy = FFindIndex.Busy();
  lbIndexing.setText(QStringLiteral("Reading text %1 %").arg(FFindIndex.Percent()));
  lbIndexing.setToolTip(
      QStringLiteral("Reading the screen's text for Find (Ctrl+F): %1 % done").arg(FFindIndex.Percent()));
  lbIndexing.setVisible(busy);
  QString status;
  if (!FPlayer || !FPlayer->Opened()) {
    status = QStringLiteral("Open a recording to search its screen's text.");
  } else if (!FFindIndex.Failure().isEmpty()) {
    status = QStringLiteral("Find cannot read the screen's text: %1").arg(FFindIndex.Failure());
  } else {
    QStringList parts;
    if (!FFindBar.Pattern().trimmed().isEmpty()) {
      parts << (FHits.empty()       ? QStringLiteral("No hits")
                : FHits.size() == 1 ? QStringLiteral("1 hit")
                                    : QStringLiteral("%1 hits").arg(FHits.size()));
    }
    if (busy) parts << QStringLiteral("reading the screen's text: %1 % (hits so far)").arg(FFindIndex.Percent());
    status = parts.join(QStringLiteral(", "));
  }
  FFindBar.SetStatus(status);
}

void TfmTevrinPlayer::FindStep(int direction) {
  if (!FFindBar.isVisible() || FHits.empty()) {
    OpenFind();
    if (FHits.empty()) return;
  }
  const int count = static_cast<int>(FHits.size());
  int index;
  if (FHitIndex >= 0 && FOutlineMs >= 0) {
    index = (FHitIndex + direction + count) % count;
  } else {
    // From where playback stands: the first hit after it, or the last before it.
    const int64_t at = FPlayer->Position();
    if (direction > 0) {
      const auto next = std::find_if(FHits.begin(), FHits.end(), [&](const auto& hit) { return hit.StartMs > at; });
      index = next == FHits.end() ? 0 : static_cast<int>(next - FHits.begin());
    } else {
      const auto before = std::find_if(FHits.rbegin(), FHits.rend(), [&](const auto& hit) { return hit.StartMs < at; });
      index = before == FHits.rend() ? count - 1 : static_cast<int>(FHits.rend() - before) - 1;
    }
  }
  JumpToHit(index);
}

void TfmTevrinPlayer::JumpToHit(int index) {
  if (index < 0 || index >= static_cast<int>(FHits.size()) || !FPlayer->Opened()) return;
  const text::TTextLine hit = FHits[static_cast<size_t>(index)];
  btResume.Withdraw();
  SeekTo(hit.StartMs);
  FHitIndex = index;
  FFindBar.SetCurrent(index);
  FOutlineMs = FPlayer->Position();
  FHitOutline.ShowBox(FoundBox(hit, FFindBar.Pattern()), frScreen.Image().Size());
  lbMessage.Say(QStringLiteral("Hit %1 of %2 at %3")
                    .arg(index + 1)
                    .arg(FHits.size())
                    .arg(QString::fromStdString(FormatTimeText(hit.StartMs))));
}

void TfmTevrinPlayer::FollowOutline() {
  if (FOutlineMs < 0 || !FPlayer) return;
  if (FPlayer->Position() == FOutlineMs) return;
  FOutlineMs = -1;
  FHitOutline.hide();
}

}  // namespace tvr
