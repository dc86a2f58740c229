#pragma once
// The toolbar's seek bar: milliseconds of the recording from 0 to its length.
// A click jumps to the place clicked (not a page at a time); dragging asks
// for each place the handle passes; hovering names the time under the
// pointer in a tooltip, or, with a preview, tells it where the pointer is.

#include <cstdint>
#include <utility>
#include <vector>

#include "app/JumpSlider.h"

namespace tvr {

class TSeekBar : public TJumpSlider {
  Q_OBJECT
 public:
  explicit TSeekBar(QWidget* parent = nullptr);

  // The recording's length; 0 disables the bar.
  void SetDuration(int64_t ms);
  // Where playback stands; ignored while the user drags the handle.
  void SetPosition(int64_t ms);
  // The time under x (in the bar's coordinates).
  int64_t TimeAt(int x) const;
  // Moments marked on the groove (the find bar's hits); empty: none.
  void SetMarks(std::vector<int64_t> ms);
  // Stretches of the recording that were damaged (from, to), shaded on the
  // groove; empty: none.
  void SetDamaged(std::vector<std::pair<int64_t, int64_t>> spans);
  // On: hovering reports the time under the pointer (Hovered, HoverLeft)
  // instead of showing it in a tooltip.
  void SetPreviewed(bool on) { FPreviewed = on; }

 signals:
  // The user asked for ms: by a click, or by dragging the handle there.
  void SeekRequested(qint64 ms);
  // With a preview: the pointer rests over x, the time ms; and it left (or
  // the bar was hidden under it).
  void Hovered(qint64 ms, int x);
  void HoverLeft();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Where the handle's centre can go: from x = From, over Span pixels.
  struct TTrack {
    int From;
    int Span;
  };
  TTrack Track() const;

  std::vector<int64_t> FMarks;
  std::vector<std::pair<int64_t, int64_t>> FDamaged;
  bool FPreviewed = false;
};

}  // namespace tvr
