#pragma once
// The screen's text written out: grep-like hits, JSON lines, a plain
// timeline and WebVTT subtitles.

#include <string>
#include <vector>

#include "textstore/TextLine.h"

namespace tvr::text {

// "FILE:TIME: text", TIME as [h:]mm:ss.mmm.
std::string HitLine(const std::string& file, const TTextLine& line);
// {"file":…,"start_ms":…,"end_ms":…,"text":…,"box":[x,y,w,h],"confidence":…}
std::string JsonLine(const std::string& file, const TTextLine& line);
// "START --> END  text" a line.
std::string TimelineText(const std::vector<TTextLine>& lines);
std::string TimelineLine(const TTextLine& line);
// WebVTT subtitles: the header, then a cue a line.
std::string WebVtt(const std::vector<TTextLine>& lines);
std::string WebVttHeader();
std::string WebVttCue(const TTextLine& line);

std::string JsonString(const std::string& utf8);

}  // namespace tvr::text
