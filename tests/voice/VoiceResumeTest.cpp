// The voice from a moment on, against the whole track decoded in one go:
// resuming in the middle of a record starts at the moment's sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/TvrWriter.h"
#include "voice/AudioFiles.h"
#include "voicedec/VoiceResume.h"
#include "voicedec/VoiceWav.h"

namespace tvr {
namespace {

constexpr size_t kBlocksPerRecord = 25;  // a second of voice

class VoiceResume : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = test::MakeTempDir();
    test::MakeSpeech(Dir + "/speech.wav");
    test::RunCommand("sox " + Dir + "/speech.wav -r 8000 -c 1 -e gsm-full-rate " + Dir + "/gsm.wav");
    std::vector<uint8_t> blocks = test::WavChunk(Dir + "/gsm.wav", "data");
    blocks.resize(blocks.size() / 65 * 65);
    // A key frame, then a record of a second of voice every 1200 ms: the
    // voice tracks 200 ms of silence between records.
    TTvrWriter w;
    w.AddRaw(rkKeyFrame, 300, {1, 2, 3});
    for (size_t at = 0; at < blocks.size(); at += kBlocksPerRecord * 65) {
      w.AddVoice(std::vector<uint8_t>(blocks.begin() + long(at),
                                      blocks.begin() + long(std::min(at + kBlocksPerRecord * 65, blocks.size()))),
                 1200);
    }
    w.SaveToFile(Dir + "/voice.tvr");
    DecodeRecordingVoice(Dir + "/voice.tvr", [](const int16_t* s, size_t n) { Track.insert(Track.end(), s, s + n); });
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Dir); }

  static inline std::string Dir;
  static inline std::vector<int16_t> Track;
};

TEST_F(VoiceResume, StartsAtTheMomentsSampleAndGoesOnAsTheWholeTrack) {
  ASSERT_GT(Track.size(), 3 * kBlocksPerRecord * 320);
  struct TCase {
    int64_t Ms;
    int64_t Record;  // of the voice track
    int64_t Into;    // samples into that record
  };
  const TCase cases[] = {
      {300, 0, 0},                     // the first sample of the first record
      {300 + 517, 0, 517 * 8},         // the middle of a block, in the middle of a record
      {300 + 1200 + 40, 1, 40 * 8},    // the second block's first sample, of the second record
      {300 + 2400 + 999, 2, 999 * 8},  // the last millisecond of a record
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Ms);
    const TVoiceResume resume = DecodeVoiceAt(Dir + "/voice.tvr", c.Ms);
    ASSERT_TRUE(resume.Place.InProgress);
    const int64_t first = c.Record * int64_t(kBlocksPerRecord) * 320 + c.Into;
    EXPECT_EQ(resume.Place.TrackSample, first);
    EXPECT_EQ(resume.Place.Block * 320 + resume.Place.SkipSamples, c.Into);
    const int64_t recordEnd = (c.Record + 1) * int64_t(kBlocksPerRecord) * 320;
    ASSERT_EQ(int64_t(resume.Samples.size()), recordEnd - first);
    EXPECT_TRUE(std::equal(resume.Samples.begin(), resume.Samples.end(), Track.begin() + first));
  }
  // Between records nothing is heard; the next record is where a resume starts.
  const TVoiceResume gap = DecodeVoiceAt(Dir + "/voice.tvr", 300 + 1100);
  EXPECT_FALSE(gap.Place.InProgress);
  EXPECT_EQ(gap.Place.Span, 1u);
  EXPECT_TRUE(gap.Samples.empty());
}

}  // namespace
}  // namespace tvr
