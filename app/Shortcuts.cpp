/*
 * Holds the key table and turns it into text. Shortcuts() hands out the rows themselves, KeysOf()
 * gathers the keys of one action, and ShortcutsHtml() renders the rows as a rich-text table. Keys
 * stay in portable form in the table and are converted to the platform's native names on the way
 * out, so a new or changed row reaches all three.
 */
#include "app/Shortcuts.h"

#include <QStringList>

namespace tvr {

namespace {
// Row order is the order of the Help list. An action may have several rows, as Fullscreen does.
// Both texts are read as Latin-1, so keep them to ASCII.
constexpr TShortcut kShortcuts[] = {
    {TAction::PlayPause, "Space", "play / pause"},
    {TAction::Back5, "Left", "back 5 seconds"},
    {TAction::Forward5, "Right", "on 5 seconds"},
    {TAction::Forward60, "Up", "on 60 seconds"},
    {TAction::Back60, "Down", "back 60 seconds"},
    {TAction::NextPicture, ".", "next picture (pauses)"},
    {TAction::PreviousPicture, ",", "previous picture (pauses)"},
    {TAction::Slower, "[", "slower (0.25x at the slowest)"},
    {TAction::Faster, "]", "faster (4x at the fastest)"},
    {TAction::NormalSpeed, "Backspace", "normal speed"},
    {TAction::Mute, "M", "mute / unmute"},
    {TAction::VolumeDown, "9", "volume down"},
    {TAction::VolumeUp, "0", "volume up"},
    {TAction::Fullscreen, "F", "full screen on / off (or double-click the picture)"},
    {TAction::Fullscreen, "F11", "full screen on / off"},
    {TAction::LeaveFullscreen, "Esc", "leave full screen"},
    {TAction::First, "Home", "first picture"},
    {TAction::Last, "End", "last picture"},
    {TAction::Open, "Ctrl+O", "open a recording"},
    {TAction::Export, "Ctrl+E", "export: a video, a GIF or the voice, of the whole or a part"},
    {TAction::Quit, "Q", "quit"},
    {TAction::QuitCtrl, "Ctrl+Q", "quit"},
    {TAction::SavePicture, "S", "save the picture on screen as PNG"},
    {TAction::ActualSize, "Z", "1:1 view (drag the picture to pan) / fit to the window"},
    {TAction::SkipPauses, "P", "skip pauses: cut every wait to 2 seconds / wait in full"},
    {TAction::Window50, "Alt+0", "window at 50 % of the recording"},
    {TAction::Window100, "Alt+1", "window at 100 % of the recording"},
    {TAction::Window200, "Alt+2", "window at 200 % of the recording (enlarges it)"},
    {TAction::Find, "Ctrl+F", "find text that was on the screen (Esc closes the find bar)"},
    {TAction::FindNext, "F3", "next hit (or Enter in the find bar)"},
    {TAction::FindPrevious, "Shift+F3", "previous hit (or Shift+Enter in the find bar)"},
    {TAction::Help, "F1", "this list"},
};
}  // namespace

// The span views a constant table with static lifetime, so callers may keep it.
std::span<const TShortcut> Shortcuts() { return kShortcuts; }

QString KeysOf(TAction action) {
  QStringList keys;
  for (const TShortcut& s : kShortcuts) {
    // Fullscreen matches two rows and gives "F or F11"; Quit and QuitCtrl are separate actions, so
    // Quit gives "Q" alone. An action with no row gives an empty string.
    if (s.Action == action) keys << QKeySequence(QString::fromLatin1(s.Keys)).toString(QKeySequence::NativeText);
  }
  return keys.join(QStringLiteral(" or "));
}

QString ShortcutsHtml() {
  QString html = QStringLiteral("<table cellspacing=4>");
  for (const TShortcut& s : kShortcuts) {
    // Both texts go into one arg() call, so a percent sign in the first is not taken for a marker.
    html += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
                .arg(QKeySequence(QString::fromLatin1(s.Keys)).toString(QKeySequence::NativeText).toHtmlEscaped(),
                     QString::fromLatin1(s.What).toHtmlEscaped());
  }
  return html + QStringLiteral("</table>");
}

}  // namespace tvr
