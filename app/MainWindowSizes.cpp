#include <QAction>
#include <QScreen>

#include "app/MainWindow.h"

// The window's size chosen from the recording's (View → Window), and
// enlarging small recordings (View → Enlarge small recordings).

namespace tvr {

void TfmTevrinPlayer::SetWindowScale(double factor) {
  const QSize picture = frScreen.Image().Size();
  if (picture.isEmpty()) {
    ShowProblem(QStringLiteral("Open a recording to size the window to it"));
    return;
  }
  if (factor > 1.0 && !frScreen.Enlarge()) SetEnlarge(true);
  if (isFullScreen() || isMaximized()) showNormal();
  // What is not the view stays as it is: the bars shown now, and the border.
  const QSize chrome = size() - frScreen.size();
  QSize wanted = (QSizeF(picture) * factor).toSize() + chrome;
  if (QScreen* here = screen()) {
    const QRect room = here->availableGeometry();
    const QSize border = frameGeometry().size() - size();
    wanted = wanted.boundedTo(room.size() - border);
  }
  wanted = wanted.expandedTo(minimumSizeHint());
  resize(wanted);
  // Kept whole on the screen.
  if (QScreen* here = screen()) {
    const QRect room = here->availableGeometry();
    QRect outer = frameGeometry();
    outer.moveLeft(std::clamp(outer.left(), room.left(), std::max(room.left(), room.right() - outer.width() + 1)));
    outer.moveTop(std::clamp(outer.top(), room.top(), std::max(room.top(), room.bottom() - outer.height() + 1)));
    move(outer.topLeft());
  }
}

void TfmTevrinPlayer::SetEnlarge(bool on) {
  frScreen.SetEnlarge(on);
  if (FEnlargeItem) FEnlargeItem->setChecked(on);
  if (FPlayer && FPlayer->Opened()) {
    lbMessage.Say(on ? QStringLiteral("Small recordings enlarged") : QStringLiteral("Natural size at most"));
  }
}

}  // namespace tvr
