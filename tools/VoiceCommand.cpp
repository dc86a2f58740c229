// tvrtool voice FILE OUT.wav [--force]: every voice record's whole GSM 6.10
// blocks, decoded as one continuous stream as the player hears them, into a
// 16-bit mono 8000 Hz WAV file (RF64 past 4 GiB), written whole or not at all.

#include <algorithm>
#include <iostream>
#include <optional>

#include "tools/Commands.h"
#include "tools/OutputFile.h"
#include "tools/Progress.h"
#include "tools/RecordingWalk.h"
#include "voicedec/VoiceWav.h"

namespace tvr::tool {
namespace {

class TFileTarget final : public TWavTarget {
 public:
  // samples: how many the voice holds, for the progress line.
  TFileTarget(TOutputFile& file, int64_t samples)
      : FFile(file), FBytes(static_cast<double>(std::max<int64_t>(1, samples)) * 2), FProgress("voice", 0) {}
  void Write(const void* data, std::size_t size) override {
    FFile.Write(data, size);
    const double written = static_cast<double>(FFile.Size());
    FProgress.Update(written / FBytes, written / 2 / 8);  // 16-bit samples at 8000 Hz
  }
  void WriteAt(int64_t offset, const void* data, std::size_t size) override { FFile.WriteAt(offset, data, size); }

 private:
  TOutputFile& FFile;
  double FBytes;
  TProgressLine FProgress;
};

}  // namespace

int RunVoice(const TArgs& args) {
  bool force = false, yes = false;
  const std::vector<std::string> files = ParseArgs(args, 2, {{"--force", &force}, {"-y", &yes}});
  TRecordingWalk walk(files[0]);  // refuses a file that is no recording, as every command does
  const TOutputRules rules{.Inputs = {files[0]}, .Overwrite = force || yes};
  CheckOutputTarget(files[1], rules);  // before the walk: a long recording takes a while
  walk.Timeline().Extend(walk.File());
  TOutputFile out(files[1], rules);
  std::optional<TFileTarget> target(std::in_place, out, walk.Timeline().VoiceSamples());
  const TVoiceSummary summary = WriteVoiceWav(files[0], *target);
  target.reset();  // the progress line goes before the summary
  out.Commit();
  const std::string line = DescribeVoice(summary);
  std::cout << line << '\n';
  if (!VoiceIsClean(summary)) {
    // The trouble again on stderr, naming the recording, for a log of many runs.
    TVoiceSummary counts = summary;
    counts.DroppedBytes = counts.FailedBlocks = 0;
    counts.End = ReadStatus::EndOfFile;
    const size_t base = DescribeVoice(counts).size() + 2;  // ", " after the counts
    if (line.size() > base) std::cerr << "tvrtool: " << QuotedName(files[0]) << ": " << line.substr(base) << '\n';
  }
  return VoiceIsClean(summary) ? kExitOk : kExitDamaged;
}

}  // namespace tvr::tool
