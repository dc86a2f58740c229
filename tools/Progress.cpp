/*
 * Draws a status line over itself on stderr, estimating speed and time left from the time since
 * construction. Both Update forms end in the same drawing code, and FDrawn tells Clear whether
 * there is a line to wipe.
 */
#include "tools/Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tvr::tool {
namespace {

std::string Clock(double seconds) {
  // Rounded before it is split, so 59.6 s reads 1:00 and not 0:60.
  const long s = std::lround(std::max(0.0, seconds));
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

TProgressLine::TProgressLine(std::string label, double mediaMs)
    : FLabel(std::move(label)),
      FMediaMs(mediaMs),
      FShown(isatty(STDERR_FILENO) == 1),
      FStart(std::chrono::steady_clock::now()),
      FLast(FStart) {}

TProgressLine::~TProgressLine() { Clear(); }

void TProgressLine::Update(double fraction) { Update(fraction, std::clamp(fraction, 0.0, 1.0) * FMediaMs); }

void TProgressLine::Update(double fraction, double mediaDoneMs) {
  if (!FShown) return;
  const auto now = std::chrono::steady_clock::now();
  // A skipped call leaves FLast alone, so frequent calls cannot put off the next redraw for ever.
  if (FDrawn && now - FLast < std::chrono::milliseconds(100)) return;
  FLast = now;
  fraction = std::clamp(fraction, 0.0, 1.0);
  const double elapsed = std::chrono::duration<double>(now - FStart).count();
  std::string line = FLabel + " " + std::to_string(static_cast<int>(fraction * 100)) + "%";
  // Zero progress would divide by zero below.
  if (elapsed > 0.5 && fraction > 0) {
    if (mediaDoneMs > 0) {
      char speed[32];
      std::snprintf(speed, sizeof speed, "  %.1fx real time", mediaDoneMs / 1000.0 / elapsed);
      line += speed;
    }
    // Assumes a steady pace: 10 s spent at 0.25 leaves 10 * 0.75 / 0.25 = 30 s.
    line += "  " + Clock(elapsed * (1 - fraction) / fraction) + " left";
  }
  std::fprintf(stderr, "\r%-60s", line.c_str());
  std::fflush(stderr);
  FDrawn = true;
}

void TProgressLine::Clear() {
  if (!FDrawn) return;
  std::fprintf(stderr, "\r%60s\r", "");
  std::fflush(stderr);
  FDrawn = false;
}

}  // namespace tvr::tool
