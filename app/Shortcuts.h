#pragma once
// The window's keys, in one table: the shortcuts are made from it, and the
// Help > Keyboard shortcuts list and the buttons' tooltips name them from it.

#include <QKeySequence>
#include <QString>
#include <span>

namespace tvr {

enum class TAction {
  PlayPause,
  Back5,
  Forward5,
  Forward60,
  Back60,
  NextPicture,
  PreviousPicture,
  Slower,
  Faster,
  NormalSpeed,
  Mute,
  VolumeDown,
  VolumeUp,
  Fullscreen,
  LeaveFullscreen,
  First,
  Last,
  Open,
  Export,
  Quit,
  QuitCtrl,
  SavePicture,
  ActualSize,
  SkipPauses,
  Window50,
  Window100,
  Window200,
  Help,
  Find,
  FindNext,
  FindPrevious,
};

struct TShortcut {
  TAction Action;
  const char* Keys;  // QKeySequence's portable text
  const char* What;
};

std::span<const TShortcut> Shortcuts();
// The keys of an action as shown to people ("Space", "Ctrl+O"), joined with " or ".
QString KeysOf(TAction action);
// The whole table as rich text, for the Help box.
QString ShortcutsHtml();

}  // namespace tvr
