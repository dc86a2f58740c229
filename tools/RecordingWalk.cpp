#include "tools/RecordingWalk.h"

#include <new>

#include "tools/Commands.h"

namespace tvr::tool {

TRecordingWalk::TRecordingWalk(const std::string& fileName, bool strict) : FFile(fileName, TFileStream::Share::Shared) {
  FTimeline.SetResync(!strict);
  const std::string name = "\"" + fileName + "\"";
  if (FFile.Size() == 0) throw EToolError(name + " is empty, not a recording");
  // A recording starts with a frame or voice record; there is no file header
  // to go by, and anything else is more likely some other kind of file.
  uint8_t head[kRecordHeaderSize];
  if (FFile.Read(head, kRecordHeaderSize) != static_cast<int64_t>(kRecordHeaderSize) ||
      !IsKnownKind(ParseRecordHeader(head).Kind)) {
    throw EToolError(name + " is not a recording (it does not start with a frame or voice record)");
  }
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
