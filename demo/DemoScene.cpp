/*
 * Paints a simulated desktop for any given time: background and taskbar, an editor window with
 * partly typed text, a clock and a pointer. Everything that moves is computed from the time and
 * the total duration alone, with no state carried between frames, so frames can be rendered in any
 * order and repeat exactly. Painting goes from back to front, each layer covering the one before
 * it.
 */
#include "demo/DemoScene.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tvr {
namespace {

const QStringList& NoteLines() {
  static const QStringList lines = {
      "Tevrin Player demo",
      "",
      "This recording was made at build time:",
      "a desktop, an editor window, a pointer,",
      "and a voice explaining what you see.",
      "",
      "테브린 플레이어 - 화면 녹화와 음성",
  };
  return lines;
}

// Counts one line break per line, including the last, so the result is one more than the length of
// the joined text.
int NoteLength() {
  int n = 0;
  for (const QString& line : NoteLines()) n += static_cast<int>(line.size()) + 1;
  return n;
}

// Typing starts after a second and ends a second before the end.
constexpr int kTypingStartMs = 1000;

// In fixed screen pixels: the window does not scale with the scene's size.
const QRect kWindow(150, 110, 700, 460);

void DrawDesktop(QPainter& p, QSize size) {
  p.fillRect(QRect(QPoint(0, 0), size), QColor(0, 96, 128));
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  p.setFont(font);
  const char* icons[] = {"Recordings", "Documents", "Trash"};
  for (int i = 0; i < 3; ++i) {
    const QRect icon(28, 24 + i * 90, 40, 40);
    p.fillRect(icon, QColor(240, 200, 80));
    p.setPen(QColor(60, 40, 0));
    // Qt draws a one-pixel outline one pixel beyond the rectangle's right and bottom edges, so the
    // rectangle is shrunk to keep the border inside the fill.
    p.drawRect(icon.adjusted(0, 0, -1, -1));
    p.setPen(Qt::white);
    p.drawText(QRect(8, icon.bottom() + 4, 80, 16), Qt::AlignHCenter, icons[i]);
  }
  const QRect taskbar(0, size.height() - 32, size.width(), 32);
  p.fillRect(taskbar, QColor(212, 208, 200));
  p.setPen(Qt::white);
  p.drawLine(taskbar.topLeft(), taskbar.topRight());
  const QRect start(4, taskbar.top() + 4, 70, 24);
  p.fillRect(start, QColor(60, 140, 60));
  p.setPen(Qt::white);
  font.setBold(true);
  // The painter holds its own copy of the font, so each change to it must be set again.
  p.setFont(font);
  p.drawText(start, Qt::AlignCenter, "Start");
  font.setBold(false);
  p.setFont(font);
  const QRect task(84, taskbar.top() + 4, 180, 24);
  p.fillRect(task, QColor(235, 232, 225));
  p.setPen(Qt::black);
  p.drawText(task.adjusted(8, 0, 0, 0), Qt::AlignVCenter, "notes.txt - Editor");
}

void DrawWindow(QPainter& p, const QString& typed, bool caretOn) {
  p.fillRect(kWindow.adjusted(4, 4, 4, 4), QColor(0, 0, 0, 90));  // shadow
  p.fillRect(kWindow, QColor(212, 208, 200));
  const QRect title(kWindow.left() + 3, kWindow.top() + 3, kWindow.width() - 6, 24);
  QLinearGradient gradient(title.topLeft(), title.topRight());
  gradient.setColorAt(0, QColor(10, 36, 106));
  gradient.setColorAt(1, QColor(166, 202, 240));
  p.fillRect(title, gradient);
  QFont font("DejaVu Sans");
  font.setPixelSize(13);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(title.adjusted(8, 0, 0, 0), Qt::AlignVCenter, "notes.txt - Editor");
  for (int i = 0; i < 3; ++i) {
    // Boxes are placed from the right edge leftwards, 20 pixels apart.
    const QRect box(title.right() - 22 - i * 20, title.top() + 4, 16, 16);
    p.fillRect(box, QColor(212, 208, 200));
    p.setPen(Qt::black);
    p.drawRect(box.adjusted(0, 0, -1, -1));
  }
  font.setBold(false);
  font.setPixelSize(12);
  p.setFont(font);
  int x = kWindow.left() + 10;
  for (const char* item : {"File", "Edit", "View", "Help"}) {
    p.drawText(QPoint(x, title.bottom() + 17), item);
    x += 48;
  }
  // QRect's bottom() is the last row inside the rectangle. The title ends at row 136 and the
  // window at 569, so the page starts at 162 and is 402 high, leaving 6 rows below it, the same
  // margin as at the sides.
  const QRect page(kWindow.left() + 6, title.bottom() + 26, kWindow.width() - 12,
                   kWindow.bottom() - title.bottom() - 31);
  p.fillRect(page, Qt::white);
  p.setPen(QColor(128, 128, 128));
  p.drawRect(page.adjusted(0, 0, -1, -1));

  QFont mono("NanumGothicCoding");
  mono.setPixelSize(20);
  p.setFont(mono);
  p.setPen(Qt::black);
  const QFontMetrics metrics(mono);
  const int lineHeight = metrics.height() + 6;
  const QStringList lines = typed.split('\n');
  QPoint caret;
  for (int i = 0; i < lines.size(); ++i) {
    // Text is positioned by its baseline, hence the added ascent; the caret takes it off again to
    // start at the top of the line.
    const QPoint origin(page.left() + 14, page.top() + 14 + i * lineHeight + metrics.ascent());
    p.drawText(origin, lines[i]);
    // Overwritten for every line, so the caret ends up after the last one. Splitting empty text
    // still yields one empty line, which puts the caret at the page's start before typing begins.
    caret = QPoint(origin.x() + metrics.horizontalAdvance(lines[i]), origin.y() - metrics.ascent());
  }
  if (caretOn) p.fillRect(QRect(caret.x() + 1, caret.y(), 2, metrics.height()), Qt::black);
}

// The pointer glides over the desktop and settles near the text, as a hand
// on a mouse would.
QPointF PointerAt(int timeMs, int durationMs) {
  // Progress from 0 to 1 over the recording. The swings shrink with it, from 330 to 165 pixels
  // across and from 230 to 138 down, around the point (520, 380).
  const double t = static_cast<double>(timeMs) / std::max(1, durationMs);
  const double x = 520 + 330 * std::sin(2 * std::numbers::pi * t * 1.3) * (1 - 0.5 * t);
  const double y = 380 + 230 * std::sin(2 * std::numbers::pi * t * 0.9 + 0.7) * (1 - 0.4 * t);
  return {x, y};
}

void DrawPointer(QPainter& p, QPointF at) {
  // The arrow's tip is the origin, so translating puts the tip exactly at the given point.
  const QPolygonF arrow({{0, 0}, {0, 17}, {4, 13}, {7, 20}, {10, 19}, {7, 12}, {12, 12}});
  p.save();
  p.translate(at);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawPolygon(arrow);
  p.restore();
}

}  // namespace

TDemoScene::TDemoScene(QSize screenSize, int durationMs) : FSize(screenSize), FDurationMs(durationMs) {}

int TDemoScene::TypedAt(int timeMs) const {
  // With 9000 ms in all, typing takes 7000 ms, and at 4500 ms half the count is reached. Very
  // short durations are held to at least 1 ms to avoid dividing by zero.
  const int typingMs = std::max(1, FDurationMs - kTypingStartMs - 1000);
  // Multiplied in 64 bits so that long recordings do not overflow. Times before typing starts come
  // out as zero or negative and are clamped to 0.
  const int typed = static_cast<int>(static_cast<int64_t>(timeMs - kTypingStartMs) * NoteLength() / typingMs);
  return std::clamp(typed, 0, NoteLength() - 1);
}

QImage TDemoScene::Render(int timeMs) const {
  QImage image(FSize, QImage::Format_RGB32);
  QPainter p(&image);
  // Must come first: a new QImage has undefined pixels, and the desktop fill covers them all.
  DrawDesktop(p, FSize);
  const QString typed = NoteLines().join('\n').left(TypedAt(timeMs));
  // The caret blinks: shown for the first 500 ms of each second, hidden for the rest.
  DrawWindow(p, typed, (timeMs / 500) % 2 == 0);
  // The clock of the taskbar moves on once a second.
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  p.setFont(font);
  p.setPen(Qt::black);
  // The clock reads 09:41:00 at time 0 and 09:41:09 nine seconds in.
  const int seconds = 9 * 3600 + 41 * 60 + timeMs / 1000;
  p.drawText(QRect(FSize.width() - 90, FSize.height() - 28, 80, 24), Qt::AlignCenter,
             QString::asprintf("%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60));
  DrawPointer(p, PointerAt(timeMs, FDurationMs));
  return image;
}

}  // namespace tvr
