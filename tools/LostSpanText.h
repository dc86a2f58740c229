#pragma once
// How tvrtool names a damaged span the walk resynchronised past (core/Resync.h):
// where its bytes are, when it was on the timeline, why, and what came back.

#include <string>

#include "core/Timeline.h"

namespace tvr::tool {

// "damaged span of 712 bytes (40000 to 40712) at 00:37.600, about 0.300 s
// lost: <cause>; voice resumed at 00:37.900, pictures at 00:40.100"
std::string LostSpanText(const TTimeline& timeline, size_t span);

}  // namespace tvr::tool
