/*
 * Builds a panel that floats as a child over another widget and reports typing, stepping, choosing
 * and closing as signals. SetHits fills lsHits and FStarts together, row for row, and SetPicture
 * relies on that to find the rows of a time. New hits, a new status, a new area to keep clear or a
 * resize of the widget beneath lead to Place, which works out size and corner afresh; while the
 * bar is hidden this waits for Open.
 */
#include "app/FindBar.h"

#include <QKeyEvent>
#include <QPixmap>
#include <algorithm>

#include "app/WindowLook.h"
#include "core/TimeText.h"

namespace tvr {

namespace {
constexpr int kWidth = 460;
constexpr int kMargin = 8;
constexpr int kVisibleHits = 6;
const QSize kPictureSize(96, 60);
}  // namespace

TFindBar::TFindBar(QWidget& over)
    : QFrame(&over), FOver(over), FLayout(this), edFind(this), btClose(this), lbFindStatus(this), lsHits(this) {
  setObjectName(QStringLiteral("FindBar"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  // Light over the dark view, whatever the window's own colours.
  SetColors(*this, QColor(0xF0, 0xF0, 0xF0), Qt::black);
  edFind.setObjectName(QStringLiteral("edFind"));
  edFind.setPlaceholderText(QStringLiteral("Find text that was on the screen"));
  edFind.setClearButtonEnabled(true);
  btClose.setObjectName(QStringLiteral("btFindClose"));
  btClose.setText(QStringLiteral("✕"));
  btClose.setToolTip(QStringLiteral("Close the find bar (Esc)"));
  lbFindStatus.setObjectName(QStringLiteral("lbFindStatus"));
  lbFindStatus.setWordWrap(true);
  lbFindStatus.setTextInteractionFlags(Qt::TextSelectableByMouse);
  lsHits.setObjectName(QStringLiteral("lsHits"));
  lsHits.setIconSize(kPictureSize);
  lsHits.setUniformItemSizes(true);
  lsHits.setFocusPolicy(Qt::NoFocus);  // the keys stay in the typing line
  // Six rows at 66 pixels make 396; further hits are reached by scrolling.
  lsHits.setMaximumHeight((kPictureSize.height() + 6) * kVisibleHits);
  FRow.addWidget(&edFind, 1);
  FRow.addWidget(&btClose);
  FLayout.setContentsMargins(6, 6, 6, 6);
  FLayout.setSpacing(4);
  FLayout.addLayout(&FRow);
  FLayout.addWidget(&lbFindStatus);
  FLayout.addWidget(&lsHits);
  lsHits.hide();

  connect(&edFind, &QLineEdit::textChanged, this, &TFindBar::PatternChanged);
  connect(&btClose, &QAbstractButton::clicked, this, [this] {
    hide();
    emit Closed();
  });
  connect(&lsHits, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { emit Chosen(lsHits.row(item)); });
  edFind.installEventFilter(this);
  FOver.installEventFilter(this);
  // Without this the bar would appear along with its parent.
  hide();
}

TFindBar::~TFindBar() {
  // Members are destroyed after this body, so the filters come off first and no late event reaches
  // eventFilter.
  FOver.removeEventFilter(this);
  edFind.removeEventFilter(this);
}

void TFindBar::Open() {
  Place();
  show();
  raise();
  edFind.setFocus(Qt::ShortcutFocusReason);
  edFind.selectAll();
}

void TFindBar::Place() {
  // Over a widget 1000 wide the bar is 460, over one of 300 it is 284, and it does not go below
  // 160 even if the widget is narrower than that.
  const int width = std::min(kWidth, std::max(160, FOver.width() - 2 * kMargin));
  // A wrapped message is as tall as the width leaves it.
  const int wanted = FLayout.hasHeightForWidth() ? FLayout.totalHeightForWidth(width) : sizeHint().height();
  const int height = std::min(wanted, std::max(60, FOver.height() - 2 * kMargin));
  const int right = FOver.width() - width - kMargin, bottom = FOver.height() - height - kMargin;
  const QRect corners[] = {QRect(right, kMargin, width, height), QRect(kMargin, kMargin, width, height),
                           QRect(right, bottom, width, height), QRect(kMargin, bottom, width, height)};
  // With no area set, clear is empty, the overlap is 0 at all corners and the top right one is
  // kept.
  const QRect clear = FClearOf ? FClearOf() : QRect();
  const auto covered = [&](const QRect& at) {
    const QRect both = at.intersected(clear);
    return both.isEmpty() ? 0LL : static_cast<long long>(both.width()) * both.height();
  };
  const QRect* best = &corners[0];
  for (const QRect& at : corners) {
    // Strictly less, so the earlier corner wins a tie.
    if (covered(at) < covered(*best)) best = &at;
  }
  setGeometry(*best);
}

void TFindBar::KeepClearOf(std::function<QRect()> area) {
  FClearOf = std::move(area);
  if (isVisible()) Place();
}

void TFindBar::SetHits(const std::vector<text::TTextLine>& hits) {
  // Clearing the list also drops its pictures and the marked row, so the caller has to set them
  // again.
  lsHits.clear();
  FStarts.clear();
  for (const text::TTextLine& hit : hits) {
    lsHits.addItem(QString::fromStdString(FormatTimeText(hit.StartMs)) + QStringLiteral("  ") +
                   QString::fromStdString(hit.Text));
    QListWidgetItem* item = lsHits.item(lsHits.count() - 1);  // the list's
    item->setToolTip(QString::fromStdString(hit.Text));
    // The row has its full height before a picture arrives, so the list does not shift as pictures
    // come in.
    item->setSizeHint(QSize(0, kPictureSize.height() + 4));
    FStarts.push_back(hit.StartMs);
  }
  lsHits.setVisible(!hits.empty());
  if (isVisible()) Place();
}

void TFindBar::SetStatus(const QString& status) {
  lbFindStatus.setText(status);
  lbFindStatus.setVisible(!status.isEmpty());
  if (isVisible()) Place();
}

void TFindBar::SetPicture(int64_t ms, const QImage& picture) {
  if (picture.isNull()) return;
  const QIcon icon(QPixmap::fromImage(picture));
  for (size_t i = 0; i < FStarts.size(); ++i) {
    // Hits that start at the same time share the picture, and a time that is no longer listed
    // matches nothing.
    if (FStarts[i] == ms) lsHits.item(static_cast<int>(i))->setIcon(icon);
  }
}

void TFindBar::SetCurrent(int index) {
  if (index < 0 || index >= lsHits.count()) return;
  // Selecting a row by code emits no itemClicked, so Chosen is not sent back to the caller.
  lsHits.setCurrentRow(index);
  lsHits.scrollToItem(lsHits.item(index));
}

bool TFindBar::eventFilter(QObject* watched, QEvent* event) {
  // The event is not swallowed here, so the widget beneath still handles its own resize.
  if (watched == &FOver && event->type() == QEvent::Resize && isVisible()) Place();
  if (watched != &edFind) return QFrame::eventFilter(watched, event);
  if (event->type() == QEvent::ShortcutOverride) {
    // Esc and Enter belong to the bar while one types in it, not to the
    // window's keys.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary KeyPress, which the
      // branch below then handles.
      event->accept();
      return true;
    }
  } else if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      hide();
      emit Closed();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      emit StepAsked(key->modifiers() & Qt::ShiftModifier ? -1 : +1);
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace tvr
