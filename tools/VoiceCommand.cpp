// tvrtool voice FILE OUT.wav [--force]: every voice record's whole GSM 6.10
// blocks, decoded as one continuous stream as the player hears them, into a
// 16-bit mono 8000 Hz WAV file (RF64 past 4 GiB), written whole or not at all.

#include <iostream>

#include "tools/Commands.h"
#include "tools/OutputFile.h"
#include "tools/RecordingWalk.h"
#include "voicedec/VoiceWav.h"

namespace tvr::tool {
namespace {

class TFileTarget final : public TWavTarget {
 public:
  explicit TFileTarget(TOutputFile& file) : FFile(file) {}
  void Write(const void* data, std::size_t size) override { FFile.Write(data, size); }
  void WriteAt(int64_t offset, const void* data, std::size_t size) override { FFile.WriteAt(offset, data, size); }

 private:
  TOutputFile& FFile;
};

}  // namespace

int RunVoice(const TArgs& args) {
  bool force = false, yes = false;
  const std::vector<std::string> files = ParseArgs(args, 2, {{"--force", &force}, {"-y", &yes}});
  TRecordingWalk{files[0]};  // refuses a file that is no recording, as every command does
  TOutputFile out(files[1], TOutputRules{{files[0]}, force || yes});
  TFileTarget target(out);
  const TVoiceSummary summary = WriteVoiceWav(files[0], target);
  out.Commit();
  std::cout << DescribeVoice(summary) << '\n';
  return VoiceIsClean(summary) ? kExitOk : kExitDamaged;
}

}  // namespace tvr::tool
