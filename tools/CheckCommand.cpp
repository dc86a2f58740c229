// tvrtool check FILE [--strict]: decodes everything the player would, writes
// nothing, and says whether the recording is intact. Damage the walk
// resynchronised past is listed span by span (bytes, time, what resumed);
// --strict stops at the first header that cannot be taken, as scripts that
// want the old answer expect.

#include <algorithm>
#include <iostream>
#include <vector>

#include "tools/Commands.h"
#include "tools/FrameJudge.h"
#include "tools/LostSpanText.h"
#include "tools/OutputFile.h"
#include "tools/Progress.h"
#include "tools/RecordingWalk.h"
#include "tools/VoiceBlockCheck.h"

namespace tvr::tool {

int RunCheck(const TArgs& args) {
  bool strict = false;
  const std::string file = ParseArgs(args, 1, {{"--strict", &strict}})[0];
  TRecordingWalk walk(file, strict);
  TFrameJudge judge;
  TRecord record;
  int64_t frames = 0, voice = 0;
  // Deltas refused because the picture they build on was lost: part of
  // their span's damage, not problems of their own.
  int64_t waited = 0;
  TProblemList problems;
  TProgressLine progress("check", 0);
  const double size = static_cast<double>(std::max<int64_t>(1, walk.FileSize()));
  while (walk.Next(record)) {
    progress.Update(static_cast<double>(record.Offset) / size, static_cast<double>(record.StartMs));
    const int32_t kind = record.Header.Kind;
    std::string why;
    if (!IsFrameKind(kind) && kind != rkVoice) {
      problems.AddMade(record.Offset, [&] { return "record of unknown kind " + std::to_string(kind); });
    } else if (IsFrameKind(kind)) {
      ++frames;
      why = judge.Apply(record);
      if (record.Header.AfterLoss) {
        ++waited;
        why.clear();
      }
      if (!why.empty()) why = "frame " + std::to_string(frames) + ": " + why;
    } else if (kind == rkVoice) {
      ++voice;
      why = CheckVoiceRecord(walk.File(), record);
      if (!why.empty()) why = "voice record " + std::to_string(voice) + ": " + why;
    }
    if (!why.empty()) problems.Add(record.Offset, why);
    if (record.Header.Delay < 0)
      problems.AddMade(record.Offset, [&] { return NegativeDelayText(record.Header.Delay); });
  }
  if (walk.Fault()) problems.Add(walk.Fault()->Offset, walk.Fault()->Text);
  progress.Clear();

  auto count = [](int64_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
  const std::string counts = count(frames, "frame") + ", " + count(voice, "voice record");
  const TTimeline& timeline = walk.Timeline();
  const size_t spans = timeline.LostSpans().size();
  if (problems.Empty() && spans == 0) {
    std::cout << "intact: " << counts << '\n';
    return kExitOk;
  }
  std::cout << "damaged: " << count(problems.Count() + int64_t(spans), "problem") << " (" << counts << ")";
  if (spans > 0) {
    std::cout << ", " << count(int64_t(spans), "damaged span") << " passed over (" << Thousands(timeline.LostBytes())
              << " bytes), " << count(waited, "delta frame") << " waiting for a key frame after them";
  }
  std::cout << '\n';
  for (size_t i = 0; i < spans && i < TProblemList::kKept; ++i) {
    std::cout << QuotedName(file) << ": " << LostSpanText(timeline, i) << '\n';
  }
  if (spans > TProblemList::kKept)
    std::cout << "… and " << Thousands(int64_t(spans - TProblemList::kKept)) << " more damaged spans\n";
  // Each line names the recording, for lines gathered from many runs.
  for (const TProblem& p : problems.Kept()) {
    std::cout << QuotedName(file) << ": problem at byte " << p.Offset << ": " << p.Text << '\n';
  }
  if (problems.More() > 0) std::cout << "… and " << Thousands(problems.More()) << " more problems\n";
  return kExitDamaged;
}

}  // namespace tvr::tool
