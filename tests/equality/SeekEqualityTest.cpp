// The seek engine on the test recordings (every BMP layout, the failures,
// the build tree's recordings and the kept reproducers): the picture at each
// frame's start, and 1 ms before it, must be what decoding every frame in
// order gives, in whatever order the seeks come, with checkpoints built, not
// built, or squeezed into a tiny budget.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "core/SeekEngine.h"
#include "equality/TestRecordings.h"

using namespace tvr;
using namespace tvr::test;

namespace {

struct TFile {
  std::string Name, Path;
  bool Temporary = false;
};

std::vector<TFile> Files() {
  std::vector<TFile> files;
  const auto dir = std::filesystem::temp_directory_path();
  for (const TTestRecording& r : MadeRecordings()) {
    const std::string path = (dir / ("tvr-seekeq-" + std::to_string(::getpid()) + "-" + r.Name + ".tvr")).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(r.Bytes.data()), long(r.Bytes.size()));
    files.push_back({r.Name, path, true});
  }
  for (const std::string& path : BuildTreeRecordings()) files.push_back({path, path});
  for (const std::string& path : EnvironmentRecordings()) files.push_back({path, path});
  return files;
}

struct TPlayed {
  std::vector<int64_t> Starts;
  std::vector<std::vector<uint8_t>> Pictures;
};

// Every frame record in order, as far as the walk goes.
TPlayed Play(const std::string& path) {
  TFileStream stream(path, TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TFrameSequence sequence;
  TPlayed played;
  TRecord record;
  while (walker.Next(record, TPayloads::KnownKinds) == ReadStatus::Ok) {
    if (!IsFrameKind(record.Header.Kind)) continue;
    sequence.Apply(record.Header.Kind, record.Payload);
    played.Starts.push_back(record.StartMs);
    played.Pictures.push_back(sequence.Picture());
  }
  return played;
}

TEST(SeekEquality, EveryFrameOfEveryTestRecording) {
  const std::vector<TFile> files = Files();
  ASSERT_GT(files.size(), 5u);
  for (const TFile& file : files) {
    SCOPED_TRACE(file.Name);
    const TPlayed played = Play(file.Path);
    std::vector<int64_t> moments = {-1};
    for (const int64_t start : played.Starts) {
      moments.push_back(start);
      moments.push_back(start - 1);
    }
    for (const TSeekOptions& options : {TSeekOptions{.MinSpacing = 4096}, TSeekOptions{.BuildCheckpoints = false},
                                        TSeekOptions{.BudgetBytes = 4096, .MinSpacing = 2048}}) {
      TSeekEngine engine(file.Path, options);
      if (options.BuildCheckpoints && options.BudgetBytes > 4096) engine.WaitForCheckpoints();
      std::shuffle(moments.begin(), moments.end(), std::mt19937(uint32_t(moments.size())));
      for (const int64_t ms : moments) {
        const TStill still = engine.PictureAt(ms);
        const auto after = std::upper_bound(played.Starts.begin(), played.Starts.end(), ms);
        if (after == played.Starts.begin()) {
          EXPECT_EQ(still.Frame, TStill::npos) << ms;
          continue;
        }
        const size_t frame = size_t(after - played.Starts.begin()) - 1;
        ASSERT_EQ(still.Frame, frame) << "at " << ms << " ms";
        ASSERT_TRUE(still.Bmp == played.Pictures[frame]) << "at " << ms << " ms, frame " << frame;
      }
      engine.WaitForCheckpoints();
      EXPECT_LE(engine.Progress().PeakBytes, engine.Progress().Budget);
    }
    if (file.Temporary) std::filesystem::remove(file.Path);
  }
}

}  // namespace
