/*
 * Decides whether a file is a recording, going from cheap checks to dear ones: its size, its first
 * header, then the timeline's hunt for a record. The other forms lead to the one that takes a
 * timeline; the form that takes a name opens the file first and turns a failed open into a
 * verdict.
 */
#include "core/RecordingRule.h"

#include <sys/stat.h>

#include <cstdint>

#include "core/RecordWalker.h"
#include "core/TvrFormat.h"

namespace tvr {

std::string TRecordingVerdict::Message(const std::string& name) const {
  if (Kind == TKind::CannotOpen || Kind == TKind::NotAPlainFile) return Reason;
  return name + ": " + Reason;
}

TRecordingVerdict JudgeRecording(TFileStream& file) {
  TTimeline timeline;
  return JudgeRecording(file, timeline);
}

TRecordingVerdict JudgeRecording(TFileStream& file, TTimeline& timeline) {
  using TKind = TRecordingVerdict::TKind;
  const int64_t size = file.Size();
  if (size == 0) return {TKind::Empty, "the file is empty, not a recording"};
  if (size < int64_t(kRecordHeaderSize)) {
    return {TKind::TooShort,
            "not a recording (" + std::to_string(size) + " bytes, too few for the header of a record)"};
  }
  const int64_t was = file.Position();
  uint8_t head[kRecordHeaderSize];
  file.SetPosition(0);
  const int64_t got = file.Read(head, kRecordHeaderSize);
  // Put back before the result is tested, so the early returns below leave the position as it was
  // too.
  file.SetPosition(was);
  if (got != int64_t(kRecordHeaderSize)) return {TKind::CannotOpen, "Cannot read file \"" + file.FileName() + "\"."};
  if (!IsKnownKind(ParseRecordHeader(head).Kind)) {
    return {TKind::Foreign, "not a recording (it does not start with a frame or voice record)"};
  }
  // The first record, or the first found past damage at the start.
  if (timeline.Count() == 0) timeline.Extend(file, 1);
  file.SetPosition(was);
  // The empty braces give the default verdict: Recording, with no reason.
  if (timeline.Count() > 0) return {};
  std::string why = "not a recording (no record in it can be read";
  if (const auto& problem = timeline.Problem()) why += ": at byte 0, " + problem->Text();
  return {TKind::DamagedFromStart, why + ")"};
}

TRecordingVerdict JudgeRecordingFile(const std::string& fileName) {
  try {
    TFileStream file(fileName, TFileStream::Share::Shared);
    return JudgeRecording(file);
  } catch (const EFileOpenError& e) {
    struct stat st {};
    // Asked only after the open failed, to tell a folder or device from a missing or forbidden
    // file; when stat fails too, the verdict is CannotOpen.
    const bool other = ::stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    return {other ? TRecordingVerdict::TKind::NotAPlainFile : TRecordingVerdict::TKind::CannotOpen, e.what()};
  }
}

}  // namespace tvr
