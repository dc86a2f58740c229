#include <QContextMenuEvent>
#include <QCursor>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWindow>

#include "app/MainWindow.h"
#include "app/WindowLook.h"
#include "util/TvrUtils.h"

// The window's chrome: the toolbar and status bar shown, hidden and brought
// back, the border taken off and put back, full screen, and the picture as
// the border-less window's handle.

namespace tvr {

namespace {
constexpr int kHotZone = 30;    // pixels below the view's top that bring the toolbar back
constexpr int kResizeEdge = 6;  // pixels of a border-less window's edge that resize it
}  // namespace

void TfmTevrinPlayer::cbVisibleClick() { SetChromeShown(cbVisible.isChecked()); }

void TfmTevrinPlayer::frScreenMouseMove(QWidget*, Qt::KeyboardModifiers, int, int y) {
  if (isFullScreen()) {
    // As players do: the bars come with any movement and go again once the
    // mouse rests, pinned or not.
    SetBarsShown(true);
    tmIdle.start();
    return;
  }
  if (y > kHotZone) {
    if (!cbVisible.isChecked()) SetChromeShown(false);
  } else {
    SetChromeShown(true);
  }
}

void TfmTevrinPlayer::SetChromeShown(bool shown) {
  SetBorderSizeable(shown);
  SetBarsShown(shown);
}

void TfmTevrinPlayer::SetBarsShown(bool shown) {
  plToolBar.setVisible(shown);
  plSeekRow.setVisible(shown);
  StatusBar.setVisible(shown);
}

void TfmTevrinPlayer::HideIdleBars() {
  if (!isFullScreen()) return;
  // Not from under the pointer while it works the bars.
  for (QWidget* bar : {static_cast<QWidget*>(&plToolBar), &plSeekRow, static_cast<QWidget*>(&StatusBar)}) {
    if (bar->isVisible() && bar->rect().contains(bar->mapFromGlobal(QCursor::pos()))) {
      tmIdle.start();
      return;
    }
  }
  SetBarsShown(false);
}

void TfmTevrinPlayer::SetBorderSizeable(bool sizeable) {
  if (windowFlags().testFlag(Qt::FramelessWindowHint) != sizeable) return;  // already as asked
  const bool visible = isVisible();
  // The window's outer bounds stay put: without its border the picture takes
  // the border's room, and with it back the inside shrinks again. Maximised
  // and minimised windows are placed by their state instead.
  const bool placed = visible && windowState() == Qt::WindowNoState;
  QRect inside;
  if (placed && sizeable) {
    inside = geometry().marginsRemoved(FFrameMargins);
  } else if (placed) {
    const QRect outer = frameGeometry(), client = geometry();
    FFrameMargins = QMargins(client.left() - outer.left(), client.top() - outer.top(), outer.right() - client.right(),
                             outer.bottom() - client.bottom());
    inside = outer;
  }
  const Qt::WindowFlags flags = windowFlags().setFlag(Qt::FramelessWindowHint, !sizeable);
  if (QWindow* native = windowHandle()) {
    // Told to the live window, which the window manager redecorates in
    // place; going through setWindowFlags() would unmap and map it again,
    // and a window manager may then put it somewhere else.
    overrideWindowFlags(flags);
    native->setFlags(flags);
  } else {
    setWindowFlags(flags);
  }
  if (placed) setGeometry(inside);
}

void TfmTevrinPlayer::lbURLMouseEnter() { SetColors(lbURL, QColor(), kLime); }

void TfmTevrinPlayer::lbURLMouseLeave() { SetColors(lbURL, QColor(), Qt::white); }

void TfmTevrinPlayer::lbURLClick() { ShellOpen(DocumentationAddress(), QString(), QString()); }

void TfmTevrinPlayer::ToggleFullscreen() {
  if (isFullScreen()) {
    tmIdle.stop();
    if (FWasMaximized) {
      showMaximized();
    } else {
      showNormal();
    }
    SetBarsShown(cbVisible.isChecked() || !windowFlags().testFlag(Qt::FramelessWindowHint));
    frScreen.SetFullScreen(false);
  } else {
    FWasMaximized = isMaximized();
    // The screen is filled: a small recording is enlarged to it, sharply.
    frScreen.SetFullScreen(true);
    showFullScreen();
    SetBarsShown(false);
  }
}

bool TfmTevrinPlayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &sbSeek && event->type() == QEvent::Wheel) {
    // Over the seek bar the wheel jumps: up (or right) on, down back.
    const QPoint turn = static_cast<QWheelEvent*>(event)->angleDelta();
    const int delta = turn.y() != 0 ? turn.y() : -turn.x();
    if (delta != 0) Act(delta > 0 ? TAction::Forward5 : TAction::Back5);
    return true;
  }
  if (watched != &frScreen && watched != &frScreen.ImgMain()) return QWidget::eventFilter(watched, event);
  if (event->type() == QEvent::Resize && watched == &frScreen) lbHint.setGeometry(frScreen.rect());
  if (event->type() == QEvent::Wheel) {
    // Over the picture the wheel is the volume, a notch a step.
    const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
    if (delta != 0) Act(delta > 0 ? TAction::VolumeUp : TAction::VolumeDown);
    return true;
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    ToggleFullscreen();
    return true;
  }
  if (event->type() == QEvent::ContextMenu) {
    FMenu.popup(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  if (event->type() == QEvent::MouseButtonPress && windowFlags().testFlag(Qt::FramelessWindowHint) && !isFullScreen() &&
      !isMaximized() && !frScreen.Pannable()) {
    // Border-less, the picture is the window's handle: its edges resize
    // the window and the rest of it moves the window.
    auto* press = static_cast<QMouseEvent*>(event);
    QWindow* native = windowHandle();
    if (press->button() != Qt::LeftButton || !native) return false;
    const QPoint at = mapFromGlobal(press->globalPosition().toPoint());
    Qt::Edges edges;
    if (at.x() < kResizeEdge) edges |= Qt::LeftEdge;
    if (at.x() >= width() - kResizeEdge) edges |= Qt::RightEdge;
    if (at.y() < kResizeEdge) edges |= Qt::TopEdge;
    if (at.y() >= height() - kResizeEdge) edges |= Qt::BottomEdge;
    if (edges ? native->startSystemResize(edges) : native->startSystemMove()) return true;
  }
  return false;
}

}  // namespace tvr
