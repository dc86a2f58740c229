#pragma once
// What counts as a recording: the one rule the player, tvrtool and the text
// reader go by before they walk a file.
//
// A recording has no file header, so the rule looks at its first record:
//   - the file opens, and is a plain file (a folder, pipe, device or socket
//     is refused when it is opened, without waiting on it);
//   - it is not empty, and holds at least one whole record header;
//   - the first header is that of a key frame, delta frame or voice record
//     (anything else is much more likely some other kind of file);
//   - some record of it can be read: when the first header cannot be taken
//     (a negative size, a size past the end of the file), the timeline's
//     resynchronisation (Resync.h) must find records after it.
// Nothing else is asked: a recording damaged further on, or whose first
// frame is a delta frame, is a recording, and its damage is named by the
// walk that meets it. The rule reads the first header and, only when that
// header cannot be taken, searches the file once for records after it.

#include <string>

#include "core/FileStream.h"
#include "core/Timeline.h"

namespace tvr {

struct TRecordingVerdict {
  enum class TKind {
    Recording,
    CannotOpen,        // missing, no permission: the open error says why
    NotAPlainFile,     // a folder, pipe, device or socket
    Empty,             // no byte at all
    TooShort,          // fewer bytes than one record header
    Foreign,           // the first header is not a frame's or voice record's
    DamagedFromStart,  // no record in it can be read
  };
  TKind Kind = TKind::Recording;
  // Why it is not a recording, in the user's words, without the file's name;
  // for CannotOpen and NotAPlainFile the open error's whole sentence, which
  // names the file already. Empty for a recording.
  std::string Reason;

  bool IsRecording() const { return Kind == TKind::Recording; }
  // What to tell the user: "NAME: reason", the file named once (the open
  // errors as they are, naming the file as it was opened).
  std::string Message(const std::string& name) const;
};

// Judges an open file; its position is left as it was. The first record is
// looked for through timeline, the walk's own when it has one (extended by
// a record at most, and not at all when it holds one already), so that a
// damaged start is not searched twice.
TRecordingVerdict JudgeRecording(TFileStream& file, TTimeline& timeline);
TRecordingVerdict JudgeRecording(TFileStream& file);
// Opens the file (shared) and judges it; never throws for the file's sake.
TRecordingVerdict JudgeRecordingFile(const std::string& fileName);

}  // namespace tvr
