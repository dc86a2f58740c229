#pragma once
// What the window's parts share in looks and words: the toolbar's colours,
// the player's font, and the texts for times, speeds and states.

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>
#include <cstdint>

#include "player/TvrPlayer.h"

namespace tvr {

inline const QColor kToolBarGrey(0x80, 0x80, 0x80);
inline const QColor kLime(0x00, 0xFF, 0x00);

// "01:23", or "1:02:03" when the recording is an hour or longer; with tenths
// ("00:03.4") when it is shorter than 10 seconds.
QString ClockText(int64_t ms, int64_t durationMs);
// The same with the milliseconds: "01:23.456".
QString ExactClockText(int64_t ms, int64_t durationMs);
// "1.5×".
QString SpeedText(double speed);
// "Playing", "Paused"…; empty while nothing is open.
QString StateText(TPlayState state);
// The player's Korean monospace face at pixelSize pixels.
QFont PlayerFont(int pixelSize);
// Sets the background and text colours of widget; an invalid colour keeps
// what it has.
void SetColors(QWidget& widget, const QColor& background, const QColor& text);

}  // namespace tvr
