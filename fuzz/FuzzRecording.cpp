// A whole recording, judged as `tvrtool check` judges it (every frame decoded
// and loaded as a picture, every voice block decoded), then its voice decoded
// as one stream. The check may call the file damaged or no recording at all;
// it may not fail in any other way.

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "fuzz/MemFile.h"
#include "tools/Commands.h"
#include "voicedec/VoiceWav.h"

using namespace tvr;

namespace {
// The check's report goes to standard output; here it goes nowhere.
class TQuietOutput {
 public:
  TQuietOutput() : FOld(std::cout.rdbuf(FSink.rdbuf())) {}
  ~TQuietOutput() { std::cout.rdbuf(FOld); }
  TQuietOutput(const TQuietOutput&) = delete;
  TQuietOutput& operator=(const TQuietOutput&) = delete;

 private:
  std::ostringstream FSink;
  std::streambuf* FOld;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::TMemFile file;
  file.Replace(data, size);
  {
    TQuietOutput quiet;
    try {
      const int status = tool::RunCheck({file.Path()});
      if (status != tool::kExitOk && status != tool::kExitDamaged) std::abort();
    } catch (const tool::EToolError&) {
    }
  }
  const TVoiceSummary voice = CheckVoice(file.Path());
  if (voice.Blocks < 0 || voice.FailedBlocks > voice.Blocks || voice.EndOffset > int64_t(size)) std::abort();
  if (voice.End == ReadStatus::EndOfFile && voice.EndOffset != int64_t(size)) std::abort();
  return 0;
}
