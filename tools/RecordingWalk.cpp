#include "tools/RecordingWalk.h"

#include "tools/Commands.h"

namespace tvr::tool {

bool IsKnownKind(int32_t kind) { return IsFrameKind(kind) || kind == rkVoice; }

TRecordingWalk::TRecordingWalk(const std::string& fileName) : FFile(fileName, TFileStream::Share::Shared) {
  const std::string name = "\"" + fileName + "\"";
  if (FFile.Size() == 0) throw EToolError(name + " is empty, not a recording");
  // A recording starts with a frame or voice record; there is no file header
  // to go by, and anything else is more likely some other kind of file.
  uint8_t head[kRecordHeaderSize];
  if (FFile.Read(head, kRecordHeaderSize) != static_cast<int64_t>(kRecordHeaderSize) ||
      !IsKnownKind(ParseRecordHeader(head).Kind)) {
    throw EToolError(name + " is not a recording (it does not start with a frame or voice record)");
  }
  FFile.SetPosition(0);
}

bool TRecordingWalk::Next(TRecord& record) {
  if (FDone) return false;
  const int64_t at = FFile.Position();
  uint8_t head[kRecordHeaderSize];
  const bool known = FFile.Read(head, kRecordHeaderSize) == static_cast<int64_t>(kRecordHeaderSize) &&
                     IsKnownKind(ParseRecordHeader(head).Kind);
  FFile.SetPosition(at);

  const int64_t fileSize = FFile.Size();
  const ReadStatus status = ReadRecord(FFile, record, known);
  if (status == ReadStatus::Ok) return true;
  FDone = true;
  const int64_t left = fileSize - at;
  switch (status) {
    case ReadStatus::Ok:
    case ReadStatus::EndOfFile:
      return false;
    case ReadStatus::TruncatedHeader:
      FFault = TProblem{at, "truncated record header (" + std::to_string(left) + " of 12 bytes)"};
      break;
    case ReadStatus::NegativeSize:
      FFault = TProblem{at, "negative record size " + std::to_string(record.Header.Size)};
      break;
    case ReadStatus::SizePastEnd:
      FFault = TProblem{at, "record size " + std::to_string(record.Header.Size) + " runs past the end of the file (" +
                                std::to_string(left - int64_t(kRecordHeaderSize)) + " bytes left)"};
      break;
    case ReadStatus::TruncatedPayload:
      FFault = TProblem{at, ReadStatusText(status)};
      break;
  }
  return false;
}

}  // namespace tvr::tool
