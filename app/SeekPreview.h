#pragma once
// The picture under the pointer on the seek bar: a small window above the bar
// showing the exact picture of the moment under the pointer and its time.
// The time follows the pointer at once; the picture comes from a
// TPreviewMaker (a thread and seek engine of its own), the old one staying
// until the new one is there. Its window is named "Preview" and the time it
// shows, so the desktop (and a test) can tell which moment is on it.

#include <QLabel>
#include <QString>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdint>

#include "app/PreviewMaker.h"

namespace tvr {

class TSeekPreview : public QWidget {
  Q_OBJECT
 public:
  // parent: the window whose seek bar this previews (the preview is a window
  // of its own above it).
  explicit TSeekPreview(QWidget* parent);

  // The recording previewed; empty: none (the time alone is shown).
  void SetRecording(const QString& fileName);
  // The preview of ms, its middle above x of the bar.
  void ShowAt(QWidget& bar, int x, int64_t ms);
  void Withdraw();

  // The largest picture shown.
  static constexpr int kWidth = 192, kHeight = 108;

 private:
  void Take(const TPreview& preview);  // window thread
  void Place();
  // While shown: goes as soon as the pointer is off the bar, the bar's
  // window moved or lost the focus. A window moved or resized under a still
  // pointer tells the bar nothing, and the preview would stay on top.
  void Watch();

  QVBoxLayout FLayout;
  QLabel lbPicture;
  QLabel lbTime;
  QWidget* FBar = nullptr;  // the bar last hovered
  int FBarX = 0;
  QPoint FBarAt;              // where the bar's left end was on the screen when placed
  bool FBarActive = false;    // the bar's window had the focus when last shown
  QTimer tmWatch;             // while shown
  uint64_t FShownTicket = 0;  // window thread: the newest request answered on screen
  TPreviewMaker FMaker;       // last: its thread calls back into this object
};

}  // namespace tvr
