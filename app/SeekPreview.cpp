#include "app/SeekPreview.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <algorithm>

#include "app/WindowLook.h"
#include "core/TimeText.h"

namespace tvr {

namespace {
constexpr int kGap = 4;        // between the preview and the bar
constexpr int kWatchMs = 150;  // how often a shown preview looks whether it should go
// The same budget as the player's own engine: the preview's checkpoints are
// a second set of the same size.
constexpr int64_t kPreviewBudget = int64_t(32) << 20;
constexpr size_t kPreviewMaxRecords = 1'000'000;
}  // namespace

TSeekPreview::TSeekPreview(QWidget* parent)
    // Input passes through it: growing under the pointer as its picture
    // comes must not take the pointer off the bar.
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput),
      FMaker(
          [this](TPreview preview) {
            // Queued to the window thread; Qt drops it if this object is gone
            // by then (the maker's thread is joined first anyway).
            QMetaObject::invokeMethod(
                this, [this, preview = std::move(preview)] { Take(preview); }, Qt::QueuedConnection);
          },
          TSeekOptions{.BudgetBytes = kPreviewBudget, .MaxRecords = kPreviewMaxRecords}) {
  setObjectName(QStringLiteral("SeekPreview"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(true);
  SetColors(*this, kToolBarGrey, Qt::white);
  lbPicture.setObjectName(QStringLiteral("lbPreviewPicture"));
  lbPicture.setAlignment(Qt::AlignCenter);
  lbTime.setObjectName(QStringLiteral("lbPreviewTime"));
  lbTime.setAlignment(Qt::AlignCenter);
  lbTime.setFont(PlayerFont(12));
  SetColors(lbTime, kToolBarGrey, Qt::white);
  FLayout.setContentsMargins(2, 2, 2, 2);
  FLayout.setSpacing(2);
  FLayout.addWidget(&lbPicture);
  FLayout.addWidget(&lbTime);
  setLayout(&FLayout);
  lbPicture.hide();
  tmWatch.setInterval(kWatchMs);
  connect(&tmWatch, &QTimer::timeout, this, &TSeekPreview::Watch);
}

void TSeekPreview::SetRecording(const QString& fileName) {
  FShownTicket = FMaker.Open(fileName.toStdString());
  lbPicture.clear();
  lbPicture.hide();
  Withdraw();
}

void TSeekPreview::ShowAt(QWidget& bar, int x, int64_t ms) {
  FBar = &bar;
  FBarX = x;
  const QString time = QString::fromStdString(FormatTimeText(ms));
  lbTime.setText(time);
  FMaker.Ask(ms, QSize(kWidth, kHeight));
  FBarActive = bar.isActiveWindow();
  Place();
  if (!isVisible()) show();
  tmWatch.start();
}

void TSeekPreview::Withdraw() {
  tmWatch.stop();
  hide();
  FBar = nullptr;
}

void TSeekPreview::Watch() {
  const QWidget* bar = FBar;
  if (!bar || !bar->isVisible() || (FBarActive && !bar->isActiveWindow()) || bar->mapToGlobal(QPoint(0, 0)) != FBarAt ||
      !bar->rect().contains(bar->mapFromGlobal(QCursor::pos()))) {
    Withdraw();
  }
}

void TSeekPreview::Take(const TPreview& preview) {
  // An answer older than the picture shown would take it back in time (or
  // to the recording before).
  if (preview.Ticket <= FShownTicket || preview.Picture.isNull()) return;
  FShownTicket = preview.Ticket;
  lbPicture.setPixmap(QPixmap::fromImage(preview.Picture));
  lbPicture.setFixedSize(preview.Picture.size());
  lbPicture.show();
  // Named after the moment its picture shows.
  setWindowTitle(QStringLiteral("Preview ") + QString::fromStdString(FormatTimeText(preview.Ms)));
  if (FBar) Place();
}

void TSeekPreview::Place() {
  if (!FBar) return;
  adjustSize();
  FBarAt = FBar->mapToGlobal(QPoint(0, 0));
  const QPoint barTop = FBar->mapToGlobal(QPoint(FBarX, 0));
  QPoint at(barTop.x() - width() / 2, barTop.y() - kGap - height());
  // Within the screen: below the bar when there is no room above it.
  if (const QScreen* screen = FBar->screen()) {
    const QRect room = screen->geometry();
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - width())));
    if (at.y() < room.top()) at.setY(FBar->mapToGlobal(QPoint(0, FBar->height())).y() + kGap);
  }
  move(at);
}

}  // namespace tvr
