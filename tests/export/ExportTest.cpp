// tvrtool export and the export library, checked by reading every file back
// with FFmpeg's libraries: formats and lengths, lossless pictures against the
// decoder's bytes, the default MP4's quality, where each voice record is
// heard, cuts, speed and shortened pauses, Ctrl+C and damaged recordings.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/SeekEngine.h"
#include "core/TvrWriter.h"
#include "demo/GsmEncode.h"
#include "export/Export.h"
#include "export/MediaRead.h"
#include "export/TopDownBmp.h"

namespace tvr {
namespace {

namespace fs = std::filesystem;
using test::Bmp;
using test::ReadMedia;
using test::TReadMedia;

// A screen: white, with dark "words" of text on rows, a coloured bar, and
// step's words typed so far.
std::vector<uint8_t> Screen(int width, int height, int step) {
  std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3, 0xf0);
  // The seed restarts at every call, so step n + 1 repeats the words of step n with the same
  // lengths and gaps and adds three more. Pictures are the same from run to run, and neighbouring
  // frames differ little.
  uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int word = 0; word < 6 + step * 3; ++word) {
    // Eight words to a row, a row every 16 pixels: at 320 x 240, word 9 lands in row 1 at x = 44,
    // and word 120 wraps back to row 0. A height below 16 would divide by zero here.
    const int row = (word / 8) % (height / 16), x0 = 4 + (word % 8) * (width / 8), length = 8 + next() % 24;
    for (int y = row * 16 + 4; y < row * 16 + 12 && y < height; ++y) {
      for (int x = x0; x < x0 + length && x < width; ++x) {
        if ((x + y + static_cast<int>(next() % 3)) % 3 == 0) continue;  // glyph gaps
        uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
        p[0] = p[1] = p[2] = 0x20;
      }
    }
  }
  // Drawn after the words, so it covers those that reach the bottom 12 rows; in a picture 240 high
  // that is the whole of text row 14 (y 228 to 235).
  for (int y = height - 12; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = 0xc0, p[1] = 0x60, p[2] = 0x20;
    }
  }
  return bgr;
}

// A 500 Hz sine at 8000 samples a second, with a peak of 16000 out of 32767, about 0.49 of full
// scale; Onset's threshold is set against that peak. 0.4 s gives 3200 samples.
std::vector<int16_t> ToneBurst(double seconds) {
  std::vector<int16_t> samples(static_cast<size_t>(seconds * 8000));
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 500 * i / 8000.0));
  return samples;
}

// What MakeRecording wrote, kept so that tests can work out expected times and cuts without
// parsing the file. Times are in milliseconds from the recording's start.
struct TMadeRecording {
  std::string Path;
  int Width = 320, Height = 240;
  int64_t DurationMs = 0;
  std::vector<int64_t> FrameStarts;
  std::vector<int64_t> VoiceStarts;
  // Byte positions in file order, voice and picture records mixed, so an index here is not a frame
  // number.
  std::vector<int64_t> RecordOffsets;  // of every record
};

// 40 frames at varying waits (a key frame every 10), one wait of 3 s, and a
// 0.4 s tone burst as a voice record every 5 frames.
TMadeRecording MakeRecording(const std::string& path) {
  TMadeRecording made;
  made.Path = path;
  TTvrWriter writer;
  const int32_t waits[] = {200, 150, 400, 100, 250};
  const std::vector<uint8_t> voice = EncodeGsm610(ToneBurst(0.4));
  std::vector<uint8_t> previous;
  int64_t at = 0;
  for (int frame = 0; frame < 40; ++frame) {
    // Voice goes in ahead of the picture of the same frame and takes up no time, so it starts when
    // that picture does: at 350 ms for frame 2, 1450 ms for frame 7.
    if (frame % 5 == 2) {
      made.RecordOffsets.push_back(static_cast<int64_t>(writer.Bytes().size()));
      writer.AddVoice(voice, 0);
      made.VoiceStarts.push_back(at);
    }
    const std::vector<uint8_t> bmp = Bmp(made.Width, made.Height, Screen(made.Width, made.Height, frame));
    const int32_t wait = frame == 20 ? 3000 : waits[frame % 5];
    made.RecordOffsets.push_back(static_cast<int64_t>(writer.Bytes().size()));
    // Frame 0 is a key frame, so previous is filled before the first delta needs it.
    if (frame % 10 == 0) {
      writer.AddKeyFrame(bmp, wait);
    } else {
      writer.AddDeltaFrame(previous, bmp, wait);
    }
    made.FrameStarts.push_back(at);
    at += wait;
    previous = bmp;
  }
  // The last picture's wait counts too. Eight rounds of 1100 ms make 8800, and frame 20 waits 3000
  // instead of 200, so the length is 11600 ms.
  made.DurationMs = at;
  writer.SaveToFile(path);
  return made;
}

// One recording is made for the whole suite; the tests read it and write their outputs beside it,
// so they must leave it unchanged. The process id in the folder's name keeps test processes
// running at the same time apart.
class ExportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder() = fs::temp_directory_path() / ("tvr-export-test-" + std::to_string(getpid()));
    fs::create_directories(Folder());
    Made() = MakeRecording((Folder() / "made.tvr").string());
  }
  static void TearDownTestSuite() { fs::remove_all(Folder()); }
  static fs::path& Folder() {
    static fs::path folder;
    return folder;
  }
  static TMadeRecording& Made() {
    static TMadeRecording made;
    return made;
  }
  static std::string Out(const std::string& name) { return (Folder() / name).string(); }

  static TExportResult Export(const std::string& output, TExportOptions options = {}) {
    // Input, Output and Overwrite are set here over whatever the caller passed. A test with a
    // recording of its own therefore calls ExportRecording directly.
    options.Input = Made().Path;
    options.Output = output;
    options.Overwrite = true;
    return ExportRecording(options);
  }

  // The decoder's picture at ms as top-down BGR rows.
  static std::vector<uint8_t> Expected(TSeekEngine& engine, int64_t ms) {
    return test::TopDownBgr(engine.PictureAt(ms).Bmp, Made().Width, Made().Height);
  }
};

// Video and Audio are the decoder names ReadMedia reports; an empty string expects no such stream
// in the file.
struct TFormatCase {
  const char* Name;
  bool Lossless;
  const char* Video;
  const char* Audio;
};

TEST_F(ExportTest, EveryFormatReadsBackAtTheRecordingsLength) {
  const TFormatCase cases[] = {
      {"all.mp4", false, "h264", "aac"},      {"all.webm", false, "vp9", "opus"}, {"all.mkv", false, "h264", "opus"},
      {"lossless.mkv", true, "ffv1", "opus"}, {"all.gif", false, "gif", ""},      {"all.wav", false, "", "pcm_s16le"},
      {"all.opus", false, "", "opus"},        {"all.m4a", false, "", "aac"},
  };
  const double length = Made().DurationMs / 1000.0;
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TExportOptions options;
    options.Lossless = c.Lossless;
    const TExportResult result = Export(Out(c.Name), options);
    EXPECT_TRUE(result.Damage.empty());
    const TReadMedia media = ReadMedia(Out(c.Name), false);
    EXPECT_EQ(media.VideoCodec, c.Video);
    EXPECT_EQ(media.AudioCodec, c.Audio);
    // One frame's leeway: the shortest wait between pictures is 100 ms.
    EXPECT_NEAR(media.DurationSeconds, length, 0.1);
    if (!media.VideoCodec.empty()) {
      EXPECT_EQ(media.Width, Made().Width);
      EXPECT_NEAR(media.VideoEndSeconds, length, 0.1);
    }
    // No temporary file is left beside it.
    for (const auto& entry : fs::directory_iterator(Folder())) {
      EXPECT_EQ(entry.path().filename().string().find(".part-"), std::string::npos) << entry.path();
    }
  }
}

TEST_F(ExportTest, LosslessPicturesAreTheDecodersBytesAtEveryFramesTime) {
  Export(Out("exact.mkv"), {.Lossless = true});
  const TReadMedia media = ReadMedia(Out("exact.mkv"));
  TSeekEngine engine(Made().Path, TSeekOptions{.BuildCheckpoints = false});
  ASSERT_EQ(media.Pictures.size(), Made().FrameStarts.size());
  for (size_t i = 0; i < media.Pictures.size(); ++i) {
    // Seconds is ticks times a floating-point time base, so 350 ms may come back a hair under
    // 0.35; rounding gives 350 where truncation could give 349.
    const int64_t ms = std::llround(media.Pictures[i].Seconds * 1000);
    EXPECT_EQ(ms, Made().FrameStarts[i]) << "picture " << i;
    EXPECT_TRUE(media.Pictures[i].Bgr == Expected(engine, ms)) << "picture " << i << " at " << ms << " ms";
  }
}

// Peak signal-to-noise ratio over the bytes of all three channels, in decibels. Identical pictures
// have no error to divide by, so they get 99. The 38 dB asked for below is a mean squared error of
// about 10.3, or some 3.2 levels out of 255. a must not be empty, and b must be at least as long.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(ExportTest, DefaultMp4KeepsTheScreenAtLeast38Decibels) {
  Export(Out("quality.mp4"));
  const TReadMedia media = ReadMedia(Out("quality.mp4"));
  TSeekEngine engine(Made().Path, TSeekOptions{.BuildCheckpoints = false});
  ASSERT_EQ(media.Pictures.size(), Made().FrameStarts.size());
  for (const test::TReadPicture& picture : media.Pictures) {
    const int64_t ms = std::llround(picture.Seconds * 1000);
    EXPECT_GE(Psnr(picture.Bgr, Expected(engine, ms)), 38.0) << "at " << ms << " ms";
  }
}

// The first sample louder than a tenth of the burst at or after from.
double Onset(const TReadMedia& media, double from) {
  for (size_t i = static_cast<size_t>(std::max(0.0, from) * media.SampleRate); i < media.Samples.size(); ++i) {
    if (std::fabs(media.Samples[i]) > 0.05) return static_cast<double>(i) / media.SampleRate;
  }
  // No sound found: -1 is far from every voice start, so the caller's check fails.
  return -1;
}

TEST_F(ExportTest, EachVoiceRecordIsHeardWithin20MsOfItsStart) {
  for (const char* name : {"voice.mp4", "voice.webm", "voice.wav", "voice.m4a"}) {
    SCOPED_TRACE(name);
    Export(Out(name));
    const TReadMedia media = ReadMedia(Out(name), false);
    ASSERT_GT(media.SampleRate, 0);
    for (const int64_t start : Made().VoiceStarts) {
      const double s = start / 1000.0;
      // The search begins 100 ms early so that voice placed too soon is noticed as well. The burst
      // before it is over by then: each lasts 0.4 s and the starts are at least 1.1 s apart.
      EXPECT_NEAR(Onset(media, s - 0.1), s, 0.020) << "voice record at " << start << " ms";
    }
  }
}

TEST_F(ExportTest, FromAndToCutAtThePicturesOfThoseMoments) {
  const int64_t from = 1300, to = 3100;  // between frames: the picture at 1.3 s started earlier
  Export(Out("cut.mkv"), {.FromMs = from, .ToMs = to, .Lossless = true});
  const TReadMedia media = ReadMedia(Out("cut.mkv"));
  EXPECT_NEAR(media.DurationSeconds, (to - from) / 1000.0, 0.1);
  TSeekEngine engine(Made().Path, TSeekOptions{.BuildCheckpoints = false});
  ASSERT_FALSE(media.Pictures.empty());
  EXPECT_EQ(media.Pictures.front().Seconds, 0.0);
  size_t inside = 0;
  // Starts strictly after from and before to: 1450, 1850, 1950, 2200, 2400, 2550, 2950 and 3050
  // ms, eight of them. The picture on show at from itself is the one added below, so nine are
  // expected.
  for (const int64_t start : Made().FrameStarts) inside += start > from && start < to;
  EXPECT_EQ(media.Pictures.size(), inside + 1);
  for (const test::TReadPicture& picture : media.Pictures) {
    const int64_t ms = from + std::llround(picture.Seconds * 1000);
    EXPECT_TRUE(picture.Bgr == Expected(engine, ms)) << "picture at " << ms << " ms";
  }
}

TEST_F(ExportTest, AFailedKeyFrameBeforeFromKeepsThePictureBeforeIt) {
  // Frames every 200 ms; the key frame at 1 s does not inflate, so the player
  // shows the picture of 0.8 s until the key frame at 2 s.
  const int w = Made().Width, h = Made().Height;
  TTvrWriter writer;
  std::vector<uint8_t> previous;
  for (int frame = 0; frame < 15; ++frame) {
    const std::vector<uint8_t> bmp = Bmp(w, h, Screen(w, h, frame));
    if (frame == 5) {
      writer.AddRaw(rkKeyFrame, 200, std::vector<uint8_t>(100, 0x55));
    } else if (frame % 5 == 0) {
      writer.AddKeyFrame(bmp, 200);
    } else {
      writer.AddDeltaFrame(previous, bmp, 200);
    }
    // Kept even for the spoilt frame, so frames 6 to 9 are deltas against a picture the player
    // does not have; they cannot renew the screen before the key frame at frame 10.
    previous = bmp;
  }
  const std::string path = Out("broken-key.tvr");
  writer.SaveToFile(path);
  TExportOptions options{.Input = path, .Output = Out("broken-key.mkv"), .Overwrite = true, .FromMs = 1500};
  options.Lossless = true;
  const TExportResult result = ExportRecording(options);
  // The damage lies at 1.0 s, before the part exported from 1.5 s, and must be reported all the
  // same.
  ASSERT_FALSE(result.Damage.empty());
  const TReadMedia media = ReadMedia(Out("broken-key.mkv"));
  TSeekEngine engine(path, TSeekOptions{.BuildCheckpoints = false});
  ASSERT_EQ(media.Pictures.size(), 6u);  // the picture of 0.8 s, then those of 2.0, 2.2, 2.4, 2.6 and 2.8 s
  for (const test::TReadPicture& picture : media.Pictures) {
    const int64_t ms = 1500 + std::llround(picture.Seconds * 1000);
    EXPECT_TRUE(picture.Bgr == test::TopDownBgr(engine.PictureAt(ms).Bmp, w, h)) << "picture at " << ms << " ms";
  }
}

struct TTimingCase {
  const char* Name;
  TExportOptions Options;
  double ExpectedSeconds;
};

TEST_F(ExportTest, SpeedPausesAndFrameRateSetTheLength) {
  const double length = Made().DurationMs / 1000.0;
  // For the 11.6 s recording: 5.8 s at double speed, 23.2 s at half speed, 9.6 s with the pause
  // shortened. The other waits are at most 400 ms, so the 1000 ms limit leaves them alone. Frame
  // rate and size must not change the length.
  const TTimingCase cases[] = {
      {"speed2.mp4", {.Speed = 2.0}, length / 2},
      {"speed05.wav", {.Speed = 0.5}, length * 2},
      {"pauses.mp4", {.PausesMs = 1000}, length - 2.0},  // the one 3 s wait becomes 1 s
      {"fps10.mp4", {.Fps = 10}, length},
      {"half.webm", {.Factor = 0.5}, length},
  };
  for (const TTimingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Export(Out(c.Name), c.Options);
    const TReadMedia media = ReadMedia(Out(c.Name), false);
    EXPECT_NEAR(media.DurationSeconds, c.ExpectedSeconds, 0.1);
  }
  const TReadMedia half = ReadMedia(Out("half.webm"), false);
  EXPECT_EQ(half.Width, Made().Width / 2);
  EXPECT_EQ(half.Height, Made().Height / 2);
}

TEST_F(ExportTest, OddSizesArePaddedNeverStretched) {
  Export(Out("odd.mp4"), {.Width = 101, .Height = 1000});  // fits as 101 x 75.75: 101 x 76, padded to 102 x 76
  const TReadMedia media = ReadMedia(Out("odd.mp4"), false);
  EXPECT_EQ(media.Width, 102);
  EXPECT_EQ(media.Height, 76);
}

// tvrtool as a process: exit status, stderr, and what is left in the folder.
struct TToolRun {
  int Status = -1;
  std::string Err;
};

// Runs the tool in a child process and waits for it to end, sending SIGINT after interruptAfterMs
// unless that is negative. Status is the exit code, or 128 plus the signal number if a signal
// killed it; 98 means the tool did not start, 99 that its output could not be redirected.
TToolRun RunTool(const std::vector<std::string>& args, int interruptAfterMs = -1) {
  const std::string errPath = fs::temp_directory_path() / ("tvr-export-err-" + std::to_string(getpid()));
  const pid_t child = fork();
  if (child == 0) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(TVR_TOOL));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Errors go to a file and not a pipe: nothing reads while the parent sleeps or waits, and a
    // full pipe would block the tool.
    if (freopen(errPath.c_str(), "w", stderr) == nullptr || freopen("/dev/null", "w", stdout) == nullptr) _exit(99);
    execv(TVR_TOOL, argv.data());
    // execv returns only on failure. _exit skips the exit handlers and buffered output that the
    // fork copied from the test process.
    _exit(98);
  }
  if (interruptAfterMs >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
    kill(child, SIGINT);
  }
  int status = 0;
  waitpid(child, &status, 0);
  TToolRun run;
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream err(errPath);
  std::stringstream text;
  text << err.rdbuf();
  run.Err = text.str();
  fs::remove(errPath);
  return run;
}

TEST_F(ExportTest, CtrlCLeavesNoOutputFile) {
  // A long recording: 3000 pictures at 1280 x 720 in lossless FFV1 takes
  // many seconds; it is stopped after one.
  const fs::path folder = Folder() / "interrupt";
  fs::create_directories(folder);
  const int w = 1280, h = 720;
  const std::vector<uint8_t> a = Bmp(w, h, Screen(w, h, 1)), b = Bmp(w, h, Screen(w, h, 2));
  const std::vector<uint8_t> forth = MakeDeltaScript(a, b), back = MakeDeltaScript(b, a);
  TTvrWriter writer;
  writer.AddKeyFrame(a, 100);
  // Two scripts made once serve all 2999 deltas. Each fits the picture it was made from, so they
  // must alternate: odd i turns a into b, even i turns b back into a.
  for (int i = 1; i < 3000; ++i) writer.AddDeltaScript(i % 2 ? forth : back, 100);
  writer.SaveToFile((folder / "long.tvr").string());

  const TToolRun run =
      RunTool({"export", (folder / "long.tvr").string(), (folder / "long.mkv").string(), "--lossless"}, 1000);
  // 130 is 128 + SIGINT (2). RunTool gives the same number for a process the signal killed
  // outright, so the message checked next is what shows that the tool caught the signal and ended
  // by itself.
  EXPECT_EQ(run.Status, 130) << run.Err;
  EXPECT_NE(run.Err.find("not written"), std::string::npos) << run.Err;
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"long.tvr"});
}

struct TRefusalCase {
  std::vector<std::string> Args;  // after IN and OUT
  const char* Output;
  const char* Says;
};

TEST_F(ExportTest, ChromaChoicesTheFormatCannotTakeAreRefusedAndNothingIsWritten) {
  const TRefusalCase cases[] = {
      {{"--chroma", "422"}, "chroma.mp4", "--chroma takes 420 or 444"},
      {{"--chroma", "444"}, "chroma.gif", "--chroma 444 is for .mp4, .mkv (H.264) and .webm (VP9)"},
      {{"--chroma", "444"}, "chroma.wav", "--chroma 444 is for .mp4, .mkv (H.264) and .webm (VP9)"},
      {{"--chroma", "444", "--lossless"}, "chroma.mkv", "FFV1 keeps every pixel anyway"},
  };
  for (const TRefusalCase& c : cases) {
    SCOPED_TRACE(c.Output);
    std::vector<std::string> args = {"export", Made().Path, Out(c.Output)};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const TToolRun run = RunTool(args);
    EXPECT_EQ(run.Status, 2) << run.Err;
    EXPECT_NE(run.Err.find(c.Says), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(Out(c.Output)));
  }
  // The counterpart: a format that can take 444 accepts it, and the pixel format read back shows
  // that the choice reached the file.
  const TToolRun full = RunTool({"export", Made().Path, Out("chroma.webm"), "--chroma", "444", "--no-voice", "-y"});
  EXPECT_EQ(full.Status, 0) << full.Err;
  const TReadMedia media = ReadMedia(Out("chroma.webm"), false);
  EXPECT_EQ(media.PixelFormat, "yuv444p");
}

// The longest wait a record can give (2^31 - 1 ms, about 596 hours): a GIF
// lasts it (a GIF frame says at most 655.35 s, so the picture comes again),
// and the silence under a video's picture is written a piece at a time that
// can be stopped, never as one block of gigabytes.
TEST_F(ExportTest, TheLongestWaitLastsItsLengthAndCanBeStopped) {
  const fs::path folder = Folder() / "weeks";
  fs::create_directories(folder);
  TTvrWriter writer;
  writer.AddKeyFrame(Bmp(16, 16, Screen(16, 16, 1)), INT32_MAX);
  // A wait of 0 adds nothing, so the recording's length is exactly INT32_MAX ms.
  writer.AddKeyFrame(Bmp(16, 16, Screen(16, 16, 2)), 0);
  writer.SaveToFile((folder / "weeks.tvr").string());
  TExportOptions options;
  options.Input = (folder / "weeks.tvr").string();
  options.Output = (folder / "weeks.gif").string();
  const TExportResult gif = ExportRecording(options);
  EXPECT_EQ(gif.DurationMs, INT32_MAX);
  // 2147483.647 s at no more than 655.35 s a frame takes at least 3277 GIF frames; the leeway also
  // covers GIF's time steps of 10 ms.
  EXPECT_NEAR(ReadMedia(options.Output, false).DurationSeconds, INT32_MAX / 1000.0, 0.1);

  // Without voice the video holds the picture as long, with no sound track.
  options.Output = (folder / "weeks.mp4").string();
  EXPECT_EQ(ExportRecording(options).DurationMs, INT32_MAX);
  const TReadMedia mp4 = ReadMedia(options.Output, false);
  EXPECT_NEAR(mp4.DurationSeconds, INT32_MAX / 1000.0, 0.1);
  EXPECT_EQ(mp4.AudioCodec, "");

  // With voice, weeks of silence follow it: long work, stopped when asked.
  writer.AddVoice(std::vector<uint8_t>(650, 0x11), 0);
  writer.SaveToFile((folder / "voiced.tvr").string());
  options.Input = (folder / "voiced.tvr").string();
  options.Output = (folder / "voiced.mp4").string();
  int calls = 0;
  // The callback returns true to go on and false to stop: 19 calls let the export run and the 20th
  // stops it.
  const TExportResult voiced = ExportRecording(options, [&](double) { return ++calls < 20; });
  EXPECT_TRUE(voiced.Cancelled);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename().string());
  // Directory order is unspecified, so the names are sorted before comparing. The cancelled
  // voiced.mp4 must not be among them.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"voiced.tvr", "weeks.gif", "weeks.mp4", "weeks.tvr"}));
}

TEST_F(ExportTest, TruncatedRecordingExportsItsIntactPartWithTheDamageStatus) {
  // Cut in the middle of frame 30's record: frames 0 .. 29 and their voice remain.
  std::ifstream in(Made().Path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const int64_t frame30 = Made().RecordOffsets[30 + 30 / 5];  // records before it: 30 frames, 6 voice
  // 20 bytes of the record stay, so the file ends inside it and not neatly between two records.
  bytes.resize(static_cast<size_t>(frame30 + 20));
  const std::string cut = Out("cut.tvr");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool opens it.
  std::ofstream(cut, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  const TToolRun run = RunTool({"export", cut, Out("intact.mp4"), "-y"});
  EXPECT_EQ(run.Status, 1) << run.Err;
  // The place reported is where the cut record begins, not where the bytes run out 20 bytes later.
  EXPECT_NE(run.Err.find("damage at byte " + std::to_string(frame30)), std::string::npos) << run.Err;
  const TReadMedia media = ReadMedia(Out("intact.mp4"), false);
  // Frame 30 starts at 9400 ms: six rounds of 1100 ms plus the extra 2800 ms of frame 20.
  EXPECT_NEAR(media.DurationSeconds, Made().FrameStarts[30] / 1000.0, 0.1);

  // An existing output is refused without -y, and left as it was.
  const auto size = fs::file_size(Out("intact.mp4"));
  // The whole recording lasts 11.6 s against 9.4 s for the file in place, so an overwrite should
  // show in the size.
  const TToolRun again = RunTool({"export", Made().Path, Out("intact.mp4")});
  EXPECT_EQ(again.Status, 2) << again.Err;
  EXPECT_EQ(fs::file_size(Out("intact.mp4")), size);
}

}  // namespace
}  // namespace tvr
