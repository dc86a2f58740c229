#pragma once
// Recordings made for the player's tests: every picture tells its frame
// number by its colour, so a look at the screen says which frame is shown.

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <vector>

namespace tvr::test {

QColor FrameColour(int index);
// The frame number whose colour is nearest to colour.
int FrameNumberOf(QColor colour);

// A solid picture in the frame's colour with a white one-pixel border and a
// dark square near the top left corner, so that placement errors show.
QImage NumberedFrame(QSize size, int index);

struct TRecordingShape {
  QSize Size{640, 480};
  int Frames = 10;
  int FrameMs = 100;
  int KeyFrameEvery = 1000000;  // frames; only the first one by default
  int ToneHz = 0;               // a steady tone as voice over the whole length
};

// Writes the recording and returns its pictures as the player will show them.
std::vector<QImage> WriteNumberedRecording(const QString& fileName, const TRecordingShape& shape);

inline constexpr int kToneAmplitude = 8000;

}  // namespace tvr::test
