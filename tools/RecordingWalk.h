#pragma once
// Walks a recording for tvrtool as the player does: from the first byte, one
// whole record at a time, ending at the end of the file or at the first
// record that is cut short or has an impossible Size.

#include <cstdint>
#include <optional>
#include <string>

#include "playback/FileStream.h"
#include "playback/RecordReader.h"

namespace tvr::tool {

struct TProblem {
  int64_t Offset = 0;  // byte offset of the record the problem is in
  std::string Text;
};

bool IsKnownKind(int32_t kind);

class TRecordingWalk {
 public:
  // Throws EToolError when the file cannot be opened, is empty, or does not
  // start with the header of a key frame, delta frame or voice record.
  explicit TRecordingWalk(const std::string& fileName);

  // The next whole record; the payload is read for known kinds only. False
  // at the end of the file or at a fault, which Fault() then names.
  bool Next(TRecord& record);
  const std::optional<TProblem>& Fault() const { return FFault; }
  int64_t FileSize() const { return FFile.Size(); }

 private:
  TFileStream FFile;
  std::optional<TProblem> FFault;
  bool FDone = false;
};

}  // namespace tvr::tool
