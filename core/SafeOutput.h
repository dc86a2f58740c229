#pragma once
// The one way every output is written: whole or not at all, never onto what
// the user did not name.
//
// A file goes to a temporary file beside the target (".NAME.part-XXXXXX"),
// is synced, and takes the target's name only once it is complete; a
// failure or a signal leaves the old file, if any, as it was and nothing
// half-written. The target is refused when it is one of the inputs (by any
// name: the same path, "./x", a symbolic or hard link), when it exists and
// replacing was not asked for (a link planted at the target, even one to
// nowhere, counts as existing; replacing it replaces the link, never what
// it points to), and when it is a folder or a block device.
//
// "-", a pipe, a character device or anything in /dev or /proc (such as
// /dev/stdout, whatever it leads to) is a stream: the bytes are written to
// it in order, where the caller's format allows that, and nothing there is
// ever created, renamed or replaced. A pipe with no reader is refused
// rather than waited on.
//
// Names are bytes, used exactly as given.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/TempRegistry.h"

namespace tvr {

// An output that is refused or cannot be written; what() names the target
// as the user gave it and the reason.
class EOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TOutputRules {
  // Files the program reads: an output that is one of them is refused
  // whatever else is said.
  std::vector<std::string> Inputs;
  // An existing file (or link) of the target's name may be replaced.
  bool Overwrite = false;
  // The bytes can go to a stream, in order (the format needs no going back).
  bool MayStream = false;
  // The file reaches the disk before it takes the target's name. Off only
  // where the caller syncs a whole set at once.
  bool Sync = true;
};

enum class TOutputWay { File, Stream };

// What writing target under rules would do; throws EOutputError when it is
// refused. Cheap, and opens nothing: for refusing before long work.
TOutputWay CheckOutputTarget(const std::string& target, const TOutputRules& rules);

// "target": the name quoted, control bytes shown as \xNN.
std::string QuotedName(const std::string& target);

class TSafeOutput {
 public:
  // Checks the target and makes the temporary file (or opens the stream).
  TSafeOutput(std::string target, const TOutputRules& rules);
  // Without Commit, the temporary file is removed.
  ~TSafeOutput();
  TSafeOutput(const TSafeOutput&) = delete;
  TSafeOutput& operator=(const TSafeOutput&) = delete;

  // Throw EOutputError naming the target and the system's reason.
  void Write(const void* data, size_t size);
  // Writes at an offset already written (a header whose sizes are known
  // only at the end); not on a stream.
  void WriteAt(int64_t offset, const void* data, size_t size);
  int64_t Size() const { return FSize; }
  bool Streaming() const { return FWay == TOutputWay::Stream; }
  // The temporary file, for a writer that opens it by name and writes it
  // itself; empty for a stream.
  const std::string& TempPath() const { return FTemp; }
  const std::string& Target() const { return FTarget; }

  // Syncs the file and gives it the target's name (a stream: nothing).
  void Commit();
  // An error of the system named as the target's: "cannot write "T": why".
  [[noreturn]] void Fail(int error);

 private:
  void Discard();

  std::string FTarget;
  TOutputRules FRules;
  TOutputWay FWay = TOutputWay::File;
  std::string FTemp;
  std::optional<TTempGuard> FGuard;
  int FHandle = -1;
  bool FOwnHandle = true;
  int64_t FSize = 0;
};

// Writes bytes as the whole of target.
void WriteWholeFile(const std::string& target, const TOutputRules& rules, const void* data, size_t size);

}  // namespace tvr
