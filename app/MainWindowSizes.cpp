#include <QAction>

#include "app/MainWindow.h"
#include "app/WindowPlacement.h"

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
  ResizeOnScreen(*this, (QSizeF(picture) * factor).toSize() + chrome);
}

void TfmTevrinPlayer::SetEnlarge(bool on) {
  frScreen.SetEnlarge(on);
  if (FEnlargeItem) FEnlargeItem->setChecked(on);
  if (FPlayer && FPlayer->Opened()) {
    lbMessage.Say(on ? QStringLiteral("Small recordings enlarged") : QStringLiteral("Natural size at most"));
  }
}

}  // namespace tvr
