// What a user gets from tvrtool when things go wrong around the recording:
// outputs that are the input or a link to it, links planted where frames go,
// earlier frames in the folder, a full disk, a pipe for a file, millions of
// bad records. Each row says what comes of it, and that nothing the user had
// is lost: their files keep their bytes, and no half-written file is left
// under an output's name.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/Compress.h"
#include "core/TvrWriter.h"
#include "testkit/BmpBuild.h"
#include "testkit/BombRecordings.h"
#include "tools/LimitedRun.h"

using namespace tvr;
using namespace tvr::test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A short recording: three frames of a 64 x 48 picture and some voice.
Bytes SmallRecording() {
  const TBmpLayout layout{.Name = "rgb", .Width = 64, .Height = 48, .BitCount = 24};
  TTvrWriter w;
  w.AddKeyFrame(MakePatternBmp(layout, 1), 100);
  w.AddVoice(Bytes(650, 0x11), 400);
  w.AddDeltaFrame(MakePatternBmp(layout, 1), MakePatternBmp(layout, 2), 100);
  w.AddDeltaFrame(MakePatternBmp(layout, 2), MakePatternBmp(layout, 3), 100);
  return w.Bytes();
}

// Files whose names start with a dot and end in a random tail are the
// temporary files of an unfinished output: none may be left behind.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".part-") != std::string::npos) found.push_back(name);
  }
  return found;
}

// The most memory a run may take on the files below.
#ifdef TVR_SANITIZED
// A sanitizer's shadow memory and quarantine come on top of the work.
constexpr long kPeakKiB = 4 * 160 * 1024;
#else
constexpr long kPeakKiB = 160 * 1024;
#endif

class FaultTable : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tvr-faults-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = pattern;
    FRecording = SmallRecording();
    WriteAll(Path("rec.tvr"), FRecording);
    WriteAll(Path("notes.txt"), Bytes{'k', 'e', 'e', 'p'});
  }
  void TearDown() override { fs::remove_all(FDir); }

  std::string Path(const std::string& name) const { return (FDir / name).string(); }
  TLimitedRun Tool(const std::vector<std::string>& args, long fileSizeLimit = 0) const {
    return RunLimited(TVR_TOOL, args, fileSizeLimit);
  }
  // The user's files as they were.
  void ExpectNothingLost() const {
    EXPECT_EQ(ReadAll(Path("rec.tvr")), FRecording);
    EXPECT_EQ(ReadAll(Path("notes.txt")), (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(Leftovers(FDir), std::vector<std::string>{});
  }

  fs::path FDir;
  Bytes FRecording;
};

// Refused outright: one line naming the reason, exit status 2, no output.
TEST_F(FaultTable, OutputsThatWouldDestroyWhatTheUserHasAreRefused) {
  ASSERT_EQ(::symlink(Path("rec.tvr").c_str(), Path("link.wav").c_str()), 0);
  struct TRow {
    const char* Name;
    std::vector<std::string> Args;
    std::string Says;  // part of the one line on stderr
  };
  const std::vector<TRow> rows = {
      {"voice onto its input", {"voice", Path("rec.tvr"), Path("rec.tvr")}, "it is the input"},
      {"voice onto its input even with -y", {"voice", "-y", Path("rec.tvr"), Path("rec.tvr")}, "it is the input"},
      {"voice onto a link to its input", {"voice", Path("rec.tvr"), Path("link.wav")}, "it is the input"},
      {"voice onto another file", {"voice", Path("rec.tvr"), Path("notes.txt")}, "exists; give --force"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const TLimitedRun run = Tool(row.Args);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find(row.Says), std::string::npos) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
    ExpectNothingLost();
  }
  EXPECT_TRUE(fs::is_symlink(Path("link.wav")));
}

TEST_F(FaultTable, AnExistingOutputIsReplacedWholeOnlyWhenAskedFor) {
  const TLimitedRun run = Tool({"voice", "--force", Path("rec.tvr"), Path("notes.txt")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const Bytes wav = ReadAll(Path("notes.txt"));
  ASSERT_GE(wav.size(), 44u);
  EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
  EXPECT_EQ(ReadAll(Path("rec.tvr")), FRecording);
}

TEST_F(FaultTable, FramesNeverWriteThroughALinkOrMixTwoRuns) {
  fs::create_directory(Path("out"));
  // A link planted where the first frame goes, pointing at the user's notes.
  ASSERT_EQ(::symlink(Path("notes.txt").c_str(), Path("out/frame-000001.bmp").c_str()), 0);
  // A link is not a frame of ours to replace, even when told to.
  for (const char* force : {"--png", "-y"}) {
    TLimitedRun run = Tool({"frames", force, Path("rec.tvr"), Path("out")});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find("\"frame-000001.bmp\" is a link, not a frame"), std::string::npos) << run.Err;
    EXPECT_TRUE(fs::is_symlink(Path("out/frame-000001.bmp")));
    ExpectNothingLost();
  }

  // Told to, the earlier frames go and the folder holds this run's frames
  // alone.
  fs::remove(Path("out/frame-000001.bmp"));
  WriteAll(Path("out/frame-000001.bmp"), Bytes(10, 1));
  WriteAll(Path("out/frame-000009.bmp"), Bytes(10, 1));
  TLimitedRun run = Tool({"frames", Path("rec.tvr"), Path("out")});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find("holds frames of an earlier run"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadAll(Path("out/frame-000009.bmp")), Bytes(10, 1));
  run = Tool({"frames", "-y", Path("rec.tvr"), Path("out")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  ExpectNothingLost();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(Path("out"))) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame-000001.bmp", "frame-000002.bmp", "frame-000003.bmp"}));
  EXPECT_FALSE(fs::is_symlink(Path("out/frame-000001.bmp")));

  // The input itself among the frames of the folder is never cleared.
  fs::copy_file(Path("rec.tvr"), Path("out/frame-000004.bmp"));
  run = Tool({"frames", "--force", Path("out/frame-000004.bmp"), Path("out")});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find("it holds the input"), std::string::npos) << run.Err;
  EXPECT_EQ(ReadAll(Path("out/frame-000004.bmp")), FRecording);
}

// A write that fails (the file size cap stands for a full disk) names the
// file and the system's reason, exits non-zero and leaves no partial file.
TEST_F(FaultTable, AFullDiskLeavesNoHalfFile) {
  struct TRow {
    const char* Name;
    std::vector<std::string> Args;
    std::string Output;
  };
  const std::vector<TRow> rows = {
      {"voice", {"voice", Path("rec.tvr"), Path("voice.wav")}, Path("voice.wav")},
      {"frames", {"frames", Path("rec.tvr"), Path("bmp")}, Path("bmp/frame-000001.bmp")},
      {"frames as PNG", {"frames", "--png", Path("rec.tvr"), Path("png")}, Path("png/frame-000001.png")},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const TLimitedRun run = Tool(row.Args, 200);
    EXPECT_EQ(run.ExitCode, 2) << run.Err;
    EXPECT_NE(run.Err.find("cannot write \"" + row.Output + "\": File too large"), std::string::npos) << run.Err;
    EXPECT_FALSE(fs::exists(row.Output));
    ExpectNothingLost();
    if (fs::is_directory(fs::path(row.Output).parent_path())) {
      EXPECT_EQ(Leftovers(fs::path(row.Output).parent_path()), std::vector<std::string>{});
    }
  }
}

TEST_F(FaultTable, WhatIsNotAPlainFileIsNamedNotWaitedOn) {
  ASSERT_EQ(::mkfifo(Path("pipe.tvr").c_str(), 0600), 0);
  fs::create_directory(Path("folder.tvr"));
  struct TRow {
    std::string File;
    std::string Says;
  };
  for (const TRow& row : {TRow{Path("pipe.tvr"), "It is a pipe (FIFO), not a file."},
                          TRow{Path("folder.tvr"), "It is a folder, not a file."},
                          TRow{"/dev/zero", "It is a character device, not a file."}}) {
    for (const char* command : {"info", "check"}) {
      SCOPED_TRACE(row.File + " " + command);
      const TLimitedRun run = Tool({command, row.File});
      EXPECT_FALSE(run.TimedOut);
      EXPECT_EQ(run.ExitCode, 2);
      EXPECT_EQ(run.Err, "tvrtool: Cannot open file \"" + row.File + "\". " + row.Says + "\n");
    }
  }
}

TEST_F(FaultTable, AFileNamedLikeAnOptionIsReadAfterDoubleDash) {
  fs::copy_file(Path("rec.tvr"), Path("-rec.tvr"));
  ::chdir(FDir.c_str());
  const TLimitedRun run = Tool({"check", "--", "-rec.tvr"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, "intact: 3 frames, 1 voice record\n");
}

// Negative waits are named where they are, and count 0 in the duration.
TEST_F(FaultTable, NegativeAndExtremeDelaysAreNamed) {
  TTvrWriter w;
  w.AddVoice(Bytes(65, 0x11), -4294);
  w.AddVoice(Bytes(65, 0x11), INT32_MIN);
  w.AddVoice(Bytes(65, 0x11), INT32_MAX);
  WriteAll(Path("delays.tvr"), w.Bytes());
  TLimitedRun run = Tool({"info", Path("delays.tvr")});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Out.find("duration          2147483.647 s (2147483647 ms)"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("problem at byte 0: negative Delay -4294 ms (waits 0)"), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("problem at byte 77: negative Delay -2147483648 ms (waits 0)"), std::string::npos);
  run = Tool({"check", Path("delays.tvr")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Out.find("damaged: 2 problems"), std::string::npos) << run.Out;
}

// Millions of records of an unknown kind: every one counted, the first
// hundred listed, and memory bounded by the work rather than by the count.
TEST_F(FaultTable, MillionsOfBadRecordsCostACounter) {
  constexpr int kRecords = 1'700'000;
  {
    std::ofstream out(Path("unknown.tvr"), std::ios::binary);
    TTvrWriter first;
    first.AddVoice(Bytes(65, 0x11), 1);
    out.write(reinterpret_cast<const char*>(first.Bytes().data()), std::streamsize(first.Bytes().size()));
    const uint8_t unknown[12] = {7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < kRecords; ++i) out.write(reinterpret_cast<const char*>(unknown), 12);
  }
  for (const char* command : {"info", "check"}) {
    SCOPED_TRACE(command);
    const TLimitedRun run = Tool({command, Path("unknown.tvr")});
    EXPECT_NE(run.Out.find("… and 1,699,900 more problems"), std::string::npos) << run.Out.substr(0, 200);
    EXPECT_LT(run.PeakKiB, kPeakKiB);
  }
  const TLimitedRun json = Tool({"info", "--json", Path("unknown.tvr")});
  EXPECT_NE(json.Out.find("\"problemCount\": 1700000"), std::string::npos);
  EXPECT_LT(json.PeakKiB, kPeakKiB);
}

// Millions of the smallest records: the index costs a few bytes each.
TEST_F(FaultTable, MillionsOfTinyRecordsCostTheirIndexOnly) {
  constexpr int kRecords = 9'000'000;
  {
    std::ofstream out(Path("tiny.tvr"), std::ios::binary);
    const uint8_t delta[12] = {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // an empty delta, no wait
    std::vector<uint8_t> run;
    for (int i = 0; i < 100'000; ++i) run.insert(run.end(), delta, delta + 12);
    for (int i = 0; i < kRecords / 100'000; ++i)
      out.write(reinterpret_cast<const char*>(run.data()), std::streamsize(run.size()));
  }
  const TLimitedRun run = Tool({"info", Path("tiny.tvr")});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("9000000 records"), std::string::npos) << run.Out.substr(0, 400);
  EXPECT_LT(run.PeakKiB, kPeakKiB);
  // The players play it (without jumps: its index would cost too much) and
  // are stopped after a while.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const char* player : {TVR_PLAYER_R4, TVR_PLAYER_R3}) {
    SCOPED_TRACE(player);
    const TLimitedRun played = RunLimited(player, {Path("tiny.tvr")}, 0, 8);
    EXPECT_FALSE(played.Crashed) << played.Err;
    EXPECT_LT(played.PeakKiB, kPeakKiB);
  }
}

// Two hundred megabytes of empty records after one small key frame (a sparse
// file: the zeros are records of kind 0, Size 0, Delay 0; 16.7 million of
// them, whose index of every record alone would cost 167 MB). Every command
// that walks a recording keeps what it needs, not an entry per record, and
// so do the players: they stay within what a small recording costs them.
TEST_F(FaultTable, MillionsOfEmptyRecordsCostABoundedIndex) {
  constexpr int64_t kFileBytes = 200'000'000;
  {
    TTvrWriter w;
    w.AddKeyFrame(MakePatternBmp(TBmpLayout{.Name = "rgb", .Width = 64, .Height = 48, .BitCount = 24}, 1), 40);
    w.SaveToFile(Path("empty.tvr"));
    const int64_t first = int64_t(w.Bytes().size());
    fs::resize_file(Path("empty.tvr"), uint64_t(first + (kFileBytes - first) / 12 * 12));
  }
  const std::string in = Path("empty.tvr");
  const std::vector<std::vector<std::string>> commands = {
      {"info", in},
      {"check", in},
      {"voice", in, Path("empty.wav")},
      {"frames", in, Path("frames")},
      {"export", in, Path("empty.mp4")},
      {"thumbnail", in, Path("thumb.png"), "--size", "64"},
      {"still", in, "--at", "0", Path("still.png")},
      {"sheet", in, Path("sheet.png"), "--count", "2", "--width", "64"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0]);
    const TLimitedRun run = Tool(args);
    EXPECT_FALSE(run.Crashed) << run.Err;
    EXPECT_FALSE(run.TimedOut);
    EXPECT_LT(run.PeakKiB, kPeakKiB);
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const char* player : {TVR_PLAYER_R4, TVR_PLAYER_R3}) {
    SCOPED_TRACE(player);
    const TLimitedRun played = RunLimited(player, {in}, 0, 8);
    EXPECT_FALSE(played.Crashed) << played.Err;
    EXPECT_LT(played.PeakKiB, kPeakKiB);
  }
}

// One key frame of 8192 x 4096 at 32 bits: a 128 MiB picture. On its way to
// the screen (decoder, picture, checkpoint builder) each player keeps no
// more than a few copies of it: under four pictures and what the program
// costs itself.
constexpr long kBigPictureKiB = 8192L * 4096 * 4 / 1024;

// big.tvr: that one key frame. Written and let go of before any run, whose
// peak would otherwise count this process's pages.
void WriteBigPicture(const std::string& path) {
  const TBmpLayout layout{.Name = "big", .Width = 8192, .Height = 4096, .BitCount = 32};
  TTvrWriter w;
  w.AddKeyFrame(MakeBmp(layout, Bytes(size_t(kBigPictureKiB) * 1024, 0x40)), 1000);
  w.SaveToFile(path);
}

TEST_F(FaultTable, ABigPictureCostsThePlayersAFewCopies) {
  constexpr long kPictureKiB = kBigPictureKiB;
#ifdef TVR_SANITIZED
  constexpr long kBoundKiB = 4 * (4 * kPictureKiB + 150 * 1024);
#else
  constexpr long kBoundKiB = 4 * kPictureKiB + 150 * 1024;
#endif
  WriteBigPicture(Path("big.tvr"));
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const char* player : {TVR_PLAYER_R4, TVR_PLAYER_R3}) {
    SCOPED_TRACE(player);
    const TLimitedRun played = RunLimited(player, {Path("big.tvr")}, 0, 8);
    EXPECT_FALSE(played.Crashed) << played.Err;
    EXPECT_LT(played.PeakKiB, kBoundKiB);
  }
}

// The same picture for the commands that write pictures: the seek or walk
// holds it (and a spare copy), and nothing of its size comes beside them
// (the still hands the seek's picture over, the sheet scales its tiles where
// the seek keeps it, the thumbnail walks with one copy, the export's encoder
// holds few frames of a picture this large, the GIF's palette takes it a
// strip of rows at a time): under 300 MiB each.
TEST_F(FaultTable, ABigPictureCostsEveryPictureCommandUnder300MiB) {
#ifdef TVR_SANITIZED
  constexpr long kLeanKiB = 4 * 300 * 1024;
#else
  constexpr long kLeanKiB = 300 * 1024;
#endif
  WriteBigPicture(Path("big.tvr"));
  const struct {
    std::string Output;
    std::vector<std::string> Args;
  } runs[] = {
      {Path("still.png"), {"still", Path("big.tvr"), "--at", "0", Path("still.png")}},
      {Path("still.bmp"), {"still", Path("big.tvr"), "--at", "0.5", Path("still.bmp")}},
      {Path("sheet.png"), {"sheet", Path("big.tvr"), Path("sheet.png"), "--count", "4"}},
      {Path("small.png"), {"sheet", Path("big.tvr"), Path("small.png"), "--count", "2", "--width", "64"}},
      {Path("thumb.png"), {"thumbnail", Path("big.tvr"), Path("thumb.png")}},
      {Path("big.mp4"), {"export", Path("big.tvr"), Path("big.mp4")}},
      {Path("big.mkv"), {"export", Path("big.tvr"), Path("big.mkv")}},
      {Path("big.gif"), {"export", Path("big.tvr"), Path("big.gif")}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.Args[0] + " " + run.Output);
    const TLimitedRun ran = Tool(run.Args);
    EXPECT_EQ(ran.ExitCode, 0) << ran.Err;
    EXPECT_FALSE(ran.Crashed) << ran.Err;
    EXPECT_TRUE(fs::exists(run.Output));
    EXPECT_LT(ran.PeakKiB, kLeanKiB);
  }
}

// A single voice record of hours: the players hold a few seconds of it at a
// time (they are stopped after a while of playing it; nothing may crash).
TEST_F(FaultTable, ThePlayersHoldAHugeVoiceRecordASliceAtATime) {
  {
    TTvrWriter w;
    w.AddVoice(Bytes(65 * 3'000'000, 0), 1000);  // 195 MB, 33 hours of voice
    w.SaveToFile(Path("voice.tvr"));
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const char* player : {TVR_PLAYER_R4, TVR_PLAYER_R3}) {
    SCOPED_TRACE(player);
    const TLimitedRun run = RunLimited(player, {Path("voice.tvr")}, 0, 8);
    EXPECT_FALSE(run.Crashed) << run.Err;
    EXPECT_LT(run.PeakKiB, kPeakKiB);
  }
}

}  // namespace

// Records that claim far more than a picture: each costs what its picture
// would, is named as damage where it lies, and the good pictures around it
// are still shown. Every command runs on each, and both players play each
// until they are stopped.
TEST_F(FaultTable, RecordsClaimingMoreThanAPictureCostThePicture) {
  struct TRow {
    const char* Name;
    TBomb Kind;
    std::string Damage;  // what check says of the first damaged frame
    int Damaged;         // frames check names
  };
  const std::string payloadLimit = std::to_string(kMaxFramePayloadBytes);
  const std::vector<TRow> rows = {
      {"50 key frames inflating to just under the limit", TBomb::KeyFrames,
       "frame 2: the image inflates past the 9270 bytes its BMP headers declare", 50},
      {"50 delta frames inflating to just under the limit", TBomb::DeltaFrames,
       "frame 2: the delta script inflates past 102616 bytes, more than any script can use on a picture of 9270 "
       "bytes",
       50},
      {"a delta of 80 M empty operations", TBomb::EmptyOps,
       "frame 2: the delta script inflates past 102616 bytes, more than any script can use on a picture of 9270 "
       "bytes",
       1},
      {"a key frame whose Size is 2 GB", TBomb::HugeSize,
       "frame 2: frame payload of 2000000000 bytes is larger than any picture's compressed data (at most " +
           payloadLimit + " bytes)",
       1},
  };
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string file = Path("bomb.tvr");
    const std::vector<int64_t> offsets = WriteBombRecording(file, row.Kind);
    const std::string at = "\"" + file + "\": problem at byte " + std::to_string(offsets[1]) + ": " + row.Damage;

    TLimitedRun run = Tool({"check", file}, 0);
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    EXPECT_NE(run.Out.find(at), std::string::npos) << run.Out.substr(0, 600);
    EXPECT_NE(run.Out.find("damaged: " + std::to_string(row.Damaged) + " problem"), std::string::npos)
        << run.Out.substr(0, 600);
    EXPECT_LT(run.PeakKiB, kPeakKiB);

    fs::remove_all(Path("frames"));
    const std::vector<std::vector<std::string>> commands = {
        {"info", file},
        {"frames", file, Path("frames")},
        {"still", "--force", file, "--at", "2", Path("still.png")},
        {"sheet", "--force", file, Path("sheet.png")},
        {"thumbnail", "--force", file, Path("thumb.png")},
        {"export", "-y", file, Path("out.mp4")},
    };
    for (const std::vector<std::string>& args : commands) {
      SCOPED_TRACE(args[0]);
      run = Tool(args);
      EXPECT_FALSE(run.TimedOut);
      EXPECT_FALSE(run.Crashed) << run.Err;
      EXPECT_LE(run.ExitCode, 1) << run.Err;
      EXPECT_LT(run.PeakKiB, kPeakKiB);
    }
    // The good picture after the damage is the last one shown.
    run = Tool({"frames", "--force", file, Path("frames")});
    EXPECT_TRUE(fs::exists(Path("frames/frame-" + std::string(6 - std::to_string(offsets.size()).size(), '0') +
                                std::to_string(offsets.size()) + ".bmp")))
        << run.Err;

    for (const char* player : {TVR_PLAYER_R4, TVR_PLAYER_R3}) {
      SCOPED_TRACE(player);
      const TLimitedRun played = RunLimited(player, {file}, 0, 6);
      EXPECT_FALSE(played.Crashed) << played.Err;
      EXPECT_LT(played.PeakKiB, kPeakKiB);
    }
    ExpectNothingLost();
  }
}
