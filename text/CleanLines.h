#pragma once
// The screen's text made fit to read as a timeline or subtitles: a line
// read again and again at the same place one read after the other is one
// cue; lines that change in place every second or so (a clock) are left
// out unless asked for; cues of OCR noise (no word of two letters, or
// rated low by the engine) are dropped.

#include <vector>

#include "textstore/TextLine.h"

namespace tvr::text {

struct TCleanOptions {
  bool KeepTicking = false;
};

// lines: in the index's order (by start, then top).
std::vector<TTextLine> CleanLines(const std::vector<TTextLine>& lines, const TCleanOptions& options = {});

}  // namespace tvr::text
