#include "tools/RecordingWalk.h"

#include <new>

#include "core/RecordingRule.h"
#include "tools/Commands.h"

namespace tvr::tool {

TRecordingWalk::TRecordingWalk(const std::string& fileName, bool strict) : FFile(fileName, TFileStream::Share::Shared) {
  FTimeline.SetResync(!strict);
  // The one rule of what is a recording (core/RecordingRule.h), which looks
  // past damage at the start whether or not this walk will.
  const TRecordingVerdict verdict = strict ? JudgeRecording(FFile) : JudgeRecording(FFile, FTimeline);
  if (!verdict.IsRecording()) throw EToolError(verdict.Message("\"" + fileName + "\""));
}

bool TRecordingWalk::Next(TRecord& record) {
  if (FDone) return false;
  ReadStatus status;
  try {
    status = FWalker.Next(record, TPayloads::Frames);
  } catch (const std::bad_alloc&) {
    const TTimelineRecord& at = FTimeline[FWalker.NextIndex()];
    throw EToolError("\"" + FFile.FileName() + "\": out of memory reading the record at byte " +
                     std::to_string(at.Offset) + " (" + std::to_string(at.Header.Size) + " bytes)");
  }
  if (status == ReadStatus::Ok) return true;
  FDone = true;
  if (FWalker.Problem()) FFault = TProblem{FWalker.Problem()->Offset, FWalker.Problem()->Text()};
  return false;
}

}  // namespace tvr::tool
