#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/TvrWriter.h"
#include "core/VoiceSeek.h"

using namespace tvr;

namespace {

struct TPlaceCase {
  int64_t Ms;
  bool InProgress;
  size_t Span;
  int64_t Block, Skip, TrackSample;
};

// Voice records of 10 blocks at 100 ms, of 2 blocks (and a partial one) at
// 1100 ms, of nothing at 1600 ms; 8 samples a millisecond, 320 a block.
const TPlaceCase kPlaces[] = {
    {50, false, 0, 0, 0, 0},  // before any voice: the first record is next
    {100, true, 0, 0, 0, 0},
    {137, true, 0, 0, 296, 296},
    {141, true, 0, 1, 8, 328},
    {499, true, 0, 9, 312, 3192},
    {500, false, 1, 0, 0, 3200},  // the first record has ended; the next starts at 1100
    {1100, true, 1, 0, 0, 3200},
    {1179, true, 1, 1, 312, 3832},  // the partial block is never heard
    {1180, false, 2, 0, 0, 3840},
    {1600, false, TVoicePlace::npos, 0, 0, 3840},  // an empty record is never in progress
    {99999, false, TVoicePlace::npos, 0, 0, 3840},
};

TEST(VoiceSeek, FindsTheBlockAndSampleOfAMoment) {
  TTvrWriter w;
  w.AddRaw(rkKeyFrame, 100, {1});
  w.AddVoice(std::vector<uint8_t>(650, 1), 0);
  w.AddRaw(rkKeyFrame, 1000, {1});
  w.AddVoice(std::vector<uint8_t>(143, 2), 500);
  w.AddVoice({}, 100);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tvr-voiceseek-" + std::to_string(::getpid()))).string();
  w.SaveToFile(path);
  TFileStream stream(path, TFileStream::Share::Shared);
  TTimeline timeline;
  timeline.Extend(stream);
  ASSERT_EQ(timeline.Voice().size(), 3u);
  for (const TPlaceCase& c : kPlaces) {
    SCOPED_TRACE(c.Ms);
    const TVoicePlace place = LocateVoice(timeline, c.Ms);
    EXPECT_EQ(place.InProgress, c.InProgress);
    EXPECT_EQ(place.Span, c.Span);
    EXPECT_EQ(place.Block, c.Block);
    EXPECT_EQ(place.SkipSamples, c.Skip);
    EXPECT_EQ(place.TrackSample, c.TrackSample);
  }
  std::filesystem::remove(path);
}

}  // namespace
