#include "core/FrameIndex.h"

#include <algorithm>

namespace tvr {

void TFrameIndex::Extend(const TTimeline& timeline) {
  for (; FRecordsSeen < timeline.Count(); ++FRecordsSeen) {
    const TTimelineRecord& r = timeline[FRecordsSeen];
    if (!IsFrameKind(r.Header.Kind)) continue;
    if (r.Header.Kind == rkKeyFrame) FKeyFrames.push_back(FFrames.size());
    FFrames.push_back(TFrameEntry{FRecordsSeen, r.Offset, r.StartMs, r.Header.Kind, r.Header.Size,
                                  r.Header.Size + kFrameCost, TotalCost()});
  }
}

size_t TFrameIndex::FrameAt(int64_t ms) const {
  // Frames with a zero wait between them share a start; the last is wanted.
  const auto after = std::upper_bound(FFrames.begin(), FFrames.end(), ms,
                                      [](int64_t t, const TFrameEntry& f) { return t < f.StartMs; });
  if (after == FFrames.begin()) return npos;
  return static_cast<size_t>(after - FFrames.begin()) - 1;
}

size_t TFrameIndex::KeyFrameAtOrBefore(size_t frame) const {
  const auto after = std::upper_bound(FKeyFrames.begin(), FKeyFrames.end(), frame);
  if (after == FKeyFrames.begin()) return npos;
  return *(after - 1);
}

}  // namespace tvr
