#pragma once
// An output file written whole or not at all: the bytes go to a temporary
// file beside the target, which takes the target's name only once they are
// all written. A command that fails or is stopped leaves nothing under the
// target's name, and never writes through a link planted there.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tvr::tool {

struct TOutputRules {
  // Files the command reads: an output that is one of them (or a link to
  // one) is refused whatever else is said.
  std::vector<std::string> Inputs;
  // An existing file of the target's name may be replaced (--force, -y).
  bool Overwrite = false;
};

// Both paths name one file (links followed); false when either is missing.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Refuses a target that is an input, an existing file without Overwrite, or
// not a plain file; throws EToolError saying which and why.
void CheckOutputTarget(const std::filesystem::path& target, const TOutputRules& rules);

class TOutputFile {
 public:
  // Checks the target (CheckOutputTarget) and creates the temporary file.
  TOutputFile(std::filesystem::path target, const TOutputRules& rules);
  // Without Commit, the temporary file is removed.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Throws EToolError naming the target and the system's reason.
  void Write(const void* data, size_t size);
  // Writes at an offset already written (a header whose sizes are known
  // only at the end).
  void WriteAt(int64_t offset, const void* data, size_t size);
  int64_t Size() const { return FSize; }
  // Closes the file and gives it the target's name.
  void Commit();

  const std::filesystem::path& Target() const { return FTarget; }

 private:
  [[noreturn]] void Fail(const std::string& what, int error);

  std::filesystem::path FTarget;
  std::filesystem::path FTemp;
  int FHandle = -1;
  int64_t FSize = 0;
  bool FCommitted = false;
};

// Writes bytes as the whole of target.
void WriteWholeFile(const std::filesystem::path& target, const TOutputRules& rules, const void* data, size_t size);

}  // namespace tvr::tool
