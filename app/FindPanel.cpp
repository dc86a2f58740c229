#include "app/FindPanel.h"

#include <QStatusBar>
#include <QStringList>
#include <algorithm>

#include "app/OnScreenMessage.h"
#include "app/PlayerCommands.h"
#include "app/SeekBar.h"
#include "core/TimeText.h"
#include "player/TvrPlayer.h"
#include "view/ScreenView.h"

namespace tvr {

namespace {
constexpr int kPictures = 40;  // hits whose pictures are made at once; the first ones
// Larger than a 4K screen four times over.
constexpr int64_t kLargestPictureRead = int64_t(64) << 20;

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

TFindPanel::TFindPanel(TfrScreen& screen, QStatusBar& statusBar, TSeekBar& seekBar, TTvrPlayer& player,
                       TPlayerCommands& commands, TOnScreenMessage& message, QObject* parent)
    : QObject(parent),
      FScreen(screen),
      FSeekBar(seekBar),
      FPlayer(player),
      FCommands(commands),
      FMessage(message),
      FBar(screen),
      FOutline(screen.ImgMain()),
      lbIndexing(&statusBar) {
  setObjectName(QStringLiteral("Find"));
  lbIndexing.setObjectName(QStringLiteral("lbIndexing"));
  statusBar.addPermanentWidget(&lbIndexing);
  lbIndexing.hide();
  FBar.KeepClearOf([this] {
    const QRect frame = FOutline.Frame();
    return frame.isEmpty() ? QRect() : QRect(FOutline.mapTo(&FScreen, frame.topLeft()), frame.size());
  });
  connect(&FBar, &TFindBar::PatternChanged, this, &TFindPanel::Run);
  connect(&FBar, &TFindBar::StepAsked, this, &TFindPanel::Step);
  connect(&FBar, &TFindBar::Chosen, this, &TFindPanel::JumpToHit);
  connect(&FBar, &TFindBar::Closed, this, [this] {
    FSeekBar.SetMarks({});
    FOutline.hide();
    FOutlineMs = -1;
    emit Closed();
  });
  connect(&FPictures, &THitPictures::Ready, this,
          [this](qint64 ms, const QImage& picture) { FBar.SetPicture(ms, picture); });
  connect(&FIndex, &TFindIndexer::Progress, this, &TFindPanel::ShowStatus);
  connect(&FIndex, &TFindIndexer::LinesAdded, this, [this] {
    if (FBar.isVisible()) Run();
  });
  connect(&FIndex, &TFindIndexer::Finished, this, [this] {
    if (FBar.isVisible()) Run();
    ShowStatus();
  });
  connect(&FIndex, &TFindIndexer::Failed, this, &TFindPanel::ShowStatus);
}

void TFindPanel::RecordingClosed() {
  StartIndex(QString());
  FReadDue = false;
}

void TFindPanel::Read(QSize pictureSize) {
  // Read only now: the player's own pass came first, so the two never hold
  // their pictures at once.
  if (!std::exchange(FReadDue, false) || !FPlayer.Opened()) return;
  // Beside the player's own copies, reading the text of a picture this
  // large would take the player past what it may hold.
  if (int64_t(pictureSize.width()) * pictureSize.height() * 4 <= kLargestPictureRead) {
    StartIndex(FPlayer.FileName());
  } else {
    FIndex.Decline(QStringLiteral("The screen's text of pictures of %1 x %2 is not read in the player; "
                                  "`tvrtool index` reads it")
                       .arg(pictureSize.width())
                       .arg(pictureSize.height()));
  }
}

void TFindPanel::StartIndex(const QString& fileName) {
  // The screen at the position is read first, so what the user looks at
  // is found at once; then the whole recording.
  FIndex.Start(fileName, fileName.isEmpty() ? 0 : FPlayer.Position());
  FPictures.SetRecording(fileName);
  FHits.clear();
  FHitIndex = -1;
  FOutlineMs = -1;
  FOutline.hide();
  FBar.SetHits(FHits);
  FSeekBar.SetMarks({});
  if (FBar.isVisible()) Run();
  ShowStatus();
}

void TFindPanel::Open() {
  FBar.Open();
  Run();
}

void TFindPanel::Run() {
  const QString pattern = FBar.Pattern();
  FHits = pattern.trimmed().isEmpty() ? std::vector<text::TTextLine>{} : FIndex.Search(pattern);
  FHitIndex = -1;
  FBar.SetHits(FHits);
  std::vector<int64_t> marks;
  marks.reserve(FHits.size());
  for (const text::TTextLine& hit : FHits) marks.push_back(hit.StartMs);
  FSeekBar.SetMarks(FBar.isVisible() ? marks : std::vector<int64_t>{});
  for (size_t i = 0; i < FHits.size() && i < size_t(kPictures); ++i) {
    if (i == 0 || FHits[i].StartMs != FHits[i - 1].StartMs) FPictures.Ask(FHits[i].StartMs);
  }
  ShowStatus();
}

void TFindPanel::ShowStatus() {
  const bool busy = FIndex.Busy();
  lbIndexing.setText(QStringLiteral("Reading text %1 %").arg(FIndex.Percent()));
  lbIndexing.setToolTip(QStringLiteral("Reading the screen's text for Find (Ctrl+F): %1 % done").arg(FIndex.Percent()));
  lbIndexing.setVisible(busy);
  QString status;
  if (!FPlayer.Opened()) {
    status = QStringLiteral("Open a recording to search its screen's text.");
  } else if (!FIndex.Failure().isEmpty()) {
    status = QStringLiteral("Find cannot read the screen's text: %1").arg(FIndex.Failure());
  } else {
    QStringList parts;
    if (!FBar.Pattern().trimmed().isEmpty()) {
      parts << (FHits.empty()       ? QStringLiteral("No hits")
                : FHits.size() == 1 ? QStringLiteral("1 hit")
                                    : QStringLiteral("%1 hits").arg(FHits.size()));
    }
    if (busy) parts << QStringLiteral("reading the screen's text: %1 % (hits so far)").arg(FIndex.Percent());
    status = parts.join(QStringLiteral(", "));
  }
  FBar.SetStatus(status);
}

void TFindPanel::Step(int direction) {
  if (!FBar.isVisible() || FHits.empty()) {
    Open();
    if (FHits.empty()) return;
  }
  const int count = static_cast<int>(FHits.size());
  int index;
  if (FHitIndex >= 0 && FOutlineMs >= 0) {
    index = (FHitIndex + direction + count) % count;
  } else {
    // From where playback stands: the first hit after it, or the last before it.
    const int64_t at = FPlayer.Position();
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

void TFindPanel::JumpToHit(int index) {
  if (index < 0 || index >= static_cast<int>(FHits.size()) || !FPlayer.Opened()) return;
  const text::TTextLine hit = FHits[static_cast<size_t>(index)];
  FCommands.SeekTo(hit.StartMs);
  FHitIndex = index;
  FBar.SetCurrent(index);
  FOutlineMs = FPlayer.Position();
  FOutline.ShowBox(FoundBox(hit, FBar.Pattern()), FScreen.Image().Size());
  FBar.Place();  // off the outlined words
  FMessage.Say(QStringLiteral("Hit %1 of %2 at %3")
                   .arg(index + 1)
                   .arg(FHits.size())
                   .arg(QString::fromStdString(FormatTimeText(hit.StartMs))));
}

void TFindPanel::FollowOutline() {
  if (FOutlineMs < 0 || FPlayer.Position() == FOutlineMs) return;
  FOutlineMs = -1;
  FOutline.hide();
  FBar.Place();
}

}  // namespace tvr
