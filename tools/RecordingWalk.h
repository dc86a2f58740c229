#pragma once
// A recording opened for tvrtool: the file, checked to be a recording, its
// timeline and the core's walk over it, from the first byte to the end of the
// file or to damage with no records after it. Damage with records after it
// is passed over (core/Resync.h; the timeline's LostSpans name it) unless
// the walk is strict: it then stops at the first header it cannot take.

#include <cstdint>
#include <optional>
#include <string>

#include "core/FileStream.h"
#include "core/RecordWalker.h"
#include "core/Timeline.h"
#include "tools/ProblemList.h"

namespace tvr::tool {

class TRecordingWalk {
 public:
  // Throws EFileOpenError when the file cannot be opened, EToolError when
  // it is not a recording (core/RecordingRule.h).
  explicit TRecordingWalk(const std::string& fileName, bool strict = false);

  // The next whole record; the payload is read for frames only (voice is
  // read a slice at a time by whoever wants it, from File()). False at the
  // end of the file or at a fault, which Fault() then names.
  bool Next(TRecord& record);
  const std::optional<TProblem>& Fault() const { return FFault; }
  int64_t FileSize() const { return FFile.Size(); }
  TTimeline& Timeline() { return FTimeline; }
  TFileStream& File() { return FFile; }

 private:
  TFileStream FFile;
  TTimeline FTimeline;
  TRecordWalker FWalker{FFile, FTimeline};
  std::optional<TProblem> FFault;
  bool FDone = false;
};

}  // namespace tvr::tool
