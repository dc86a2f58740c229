/*
 * Builds one sentence about a damaged span: the span's own fields give its bytes, start, estimated
 * loss and cause, and ResumptionAfter gives the times at which voice and pictures came back. A
 * negative time there means none came back before the next damage or the end.
 */
#include "tools/LostSpanText.h"

#include <cstdio>

#include "core/TimeText.h"

namespace tvr::tool {

std::string LostSpanText(const TTimeline& timeline, size_t span) {
  // The index is not checked here, so span must be below the number of LostSpans().
  const TLostSpan& s = timeline.LostSpans()[span];
  const TTimeline::TResumption back = timeline.ResumptionAfter(span);
  char lost[64];
  std::snprintf(lost, sizeof lost, "%.3f", s.LostMs / 1000.0);
  std::string text = "damaged span of " + std::to_string(s.Bytes()) + " bytes (" + std::to_string(s.Offset) + " to " +
                     std::to_string(s.ResumeOffset) + ") at " + FormatTimeText(s.StartMs) + ", about " + lost +
                     " s lost: " + s.Cause.Text() + " at byte " + std::to_string(s.Cause.Offset) + "; ";
  text += back.VoiceMs >= 0 ? "voice resumed at " + FormatTimeText(back.VoiceMs)
                            : std::string("no voice before the next damage or the end");
  text += back.PicturesMs >= 0 ? ", pictures at the key frame at " + FormatTimeText(back.PicturesMs)
                               : std::string(", no key frame before the next damage or the end");
  return text;
}

}  // namespace tvr::tool
