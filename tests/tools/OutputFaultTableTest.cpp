// Every tvrtool command that writes, against every way its output could
// destroy something: the input under another name, a file already there, a
// link planted at the output, a pipe, a device, standard output, a full
// disk, a name that is not UTF-8, a signal in the middle of the write, and
// the leftovers of an earlier run that was killed. One table of writers,
// one test per danger.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/TvrWriter.h"
#include "testkit/BmpBuild.h"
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

const Bytes kKeep = {'k', 'e', 'e', 'p'};

// Temporary files and folders of an unfinished output.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".part-") != std::string::npos) found.push_back(name);
  }
  return found;
}

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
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

// Every command that writes one file. Streams: what it writes can go to a
// pipe or standard output (the others are finished by going back to their
// start, so they refuse one).
struct TWriter {
  const char* Name;
  const char* Extension;
  bool Streams;
  std::function<std::vector<std::string>(const std::string& in, const std::string& out)> Args;
  Bytes Signature;  // how its output starts
};

const std::vector<TWriter>& Writers() {
  static const std::vector<TWriter> writers = {
      {"still",
       ".png",
       true,
       [](auto in, auto out) {
         return std::vector<std::string>{"still", in, "--at", "0.15", out};
       },
       {0x89, 'P', 'N', 'G'}},
      {"still as BMP",
       ".bmp",
       true,
       [](auto in, auto out) {
         return std::vector<std::string>{"still", in, "--at", "0.15", out};
       },
       {'B', 'M'}},
      {"sheet",
       ".png",
       true,
       [](auto in, auto out) { return std::vector<std::string>{"sheet", in, out, "--count", "2", "--width", "32"}; },
       {0x89, 'P', 'N', 'G'}},
      {"thumbnail",
       ".png",
       true,
       [](auto in, auto out) {
         return std::vector<std::string>{"thumbnail", in, out, "--size", "32"};
       },
       {0x89, 'P', 'N', 'G'}},
      {"voice",
       ".wav",
       false,
       [](auto in, auto out) {
         return std::vector<std::string>{"voice", in, out};
       },
       {'R', 'I', 'F', 'F'}},
      {"export as WAV",
       ".wav",
       false,
       [](auto in, auto out) {
         return std::vector<std::string>{"export", in, out};
       },
       {'R', 'I', 'F', 'F'}},
      {"export as GIF",
       ".gif",
       false,
       [](auto in, auto out) {
         return std::vector<std::string>{"export", in, out};
       },
       {'G', 'I', 'F'}},
  };
  return writers;
}

std::vector<std::string> With(std::vector<std::string> args, const std::string& flag) {
  if (!flag.empty()) args.insert(args.begin() + 1, flag);
  return args;
}

bool StartsWith(const Bytes& bytes, const Bytes& start) {
  return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

bool StartsWith(const std::string& text, const Bytes& start) {
  return StartsWith(Bytes(text.begin(), text.end()), start);
}

class OutputFaultTable : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tvr-outputs-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    FDir = pattern;
    FRecording = SmallRecording();
    WriteAll(Path("rec.tvr"), FRecording);
    WriteAll(Path("notes.txt"), kKeep);
    FOldDir = fs::current_path();
    // As on a desktop: Qt, which sheet uses for its text, wants one.
    fs::create_directory(FDir / "runtime");
    fs::permissions(FDir / "runtime", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (FDir / "runtime").c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(FOldDir);
    if (!FMount.empty()) ::umount2(FMount.c_str(), MNT_DETACH);
    fs::remove_all(FDir);
  }

  std::string Path(const std::string& name) const { return (FDir / name).string(); }
  TLimitedRun Tool(const std::vector<std::string>& args) const { return RunLimited(TVR_TOOL, args, 0, 30); }
  void ExpectNothingLost() const {
    EXPECT_EQ(ReadAll(Path("rec.tvr")), FRecording);
    EXPECT_EQ(ReadAll(Path("notes.txt")), kKeep);
    EXPECT_EQ(Leftovers(FDir), std::vector<std::string>{});
  }
  // A one-line refusal naming the reason; nothing written.
  static void ExpectRefused(const TLimitedRun& run, const std::string& says) {
    EXPECT_FALSE(run.TimedOut);
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find(says), std::string::npos) << run.Err;
    EXPECT_EQ(std::count(run.Err.begin(), run.Err.end(), '\n'), 1) << run.Err;
  }

  fs::path FDir, FOldDir;
  std::string FMount;
  Bytes FRecording;
};

TEST_F(OutputFaultTable, NoWriterWritesOntoItsInputByAnyName) {
  fs::current_path(FDir);
  for (const TWriter& writer : Writers()) {
    const std::string ext = writer.Extension;
    ASSERT_EQ(::symlink(Path("rec.tvr").c_str(), Path("link" + ext).c_str()), 0);
    ASSERT_EQ(::link(Path("rec.tvr").c_str(), Path("hard" + ext).c_str()), 0);
    for (const std::string& out :
         {Path("rec.tvr"), std::string("./rec.tvr"), std::string("rec.tvr"), Path("link" + ext), Path("hard" + ext)}) {
      for (const std::string& flag : {"", "-y"}) {
        SCOPED_TRACE(std::string(writer.Name) + " onto " + out + " " + flag);
        ExpectRefused(Tool(With(writer.Args(Path("rec.tvr"), out), flag)), "it is the input");
        ExpectNothingLost();
      }
    }
    EXPECT_TRUE(fs::is_symlink(Path("link" + ext)));
    fs::remove(Path("link" + ext));
    fs::remove(Path("hard" + ext));
  }
}

TEST_F(OutputFaultTable, AnExistingFileIsReplacedOnlyWithYesAndWhole) {
  for (const TWriter& writer : Writers()) {
    SCOPED_TRACE(writer.Name);
    const std::string out = Path(std::string("old") + writer.Extension);
    WriteAll(out, kKeep);
    ExpectRefused(Tool(writer.Args(Path("rec.tvr"), out)), "exists; give --force (or -y) to replace it");
    EXPECT_EQ(ReadAll(out), kKeep);
    const TLimitedRun run = Tool(With(writer.Args(Path("rec.tvr"), out), "-y"));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_TRUE(StartsWith(ReadAll(out), writer.Signature));
    ExpectNothingLost();
  }
}

// A link at the output is never written through: refused without -y, and
// with -y the link itself is replaced, whatever it points to (a file of the
// user's, or nowhere: nothing is created there).
TEST_F(OutputFaultTable, APlantedLinkIsNeverWrittenThrough) {
  for (const TWriter& writer : Writers()) {
    for (const std::string& pointsTo : {Path("notes.txt"), Path("nowhere.txt")}) {
      SCOPED_TRACE(std::string(writer.Name) + " onto a link to " + pointsTo);
      const std::string out = Path(std::string("planted") + writer.Extension);
      ASSERT_EQ(::symlink(pointsTo.c_str(), out.c_str()), 0);
      ExpectRefused(Tool(writer.Args(Path("rec.tvr"), out)), "exists; give --force (or -y) to replace it");
      EXPECT_TRUE(fs::is_symlink(out));
      const TLimitedRun run = Tool(With(writer.Args(Path("rec.tvr"), out), "-y"));
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_FALSE(fs::is_symlink(out));
      EXPECT_TRUE(StartsWith(ReadAll(out), writer.Signature));
      EXPECT_FALSE(fs::exists(Path("nowhere.txt")));
      ExpectNothingLost();
      fs::remove(out);
    }
  }
}

// Reads a pipe until the writer is done, without ever blocking its open.
class TPipeReader {
 public:
  explicit TPipeReader(const std::string& path)
      : FHandle(::open(path.c_str(), O_RDONLY | O_NONBLOCK)), FThread([this] { Drain(); }) {}
  ~TPipeReader() {
    FDone = true;
    FThread.join();
    ::close(FHandle);
  }
  // Once the writer has ended.
  Bytes Finish() {
    FDone = true;
    FThread.join();
    FThread = std::thread([] {});
    return FBytes;
  }

 private:
  void Drain() {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(FHandle, buffer, sizeof buffer);
      if (n > 0) {
        FBytes.insert(FBytes.end(), buffer, buffer + n);
        continue;
      }
      // No writer yet, or an empty pipe: only the test says when it ends.
      if (FDone) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  int FHandle;
  std::atomic<bool> FDone{false};
  Bytes FBytes;
  std::thread FThread;
};

// "-", pipes, devices and links to them take the bytes as a stream where the
// format allows (else a clear refusal), are never waited on when nobody
// reads, and are never replaced.
TEST_F(OutputFaultTable, PipesDevicesAndStandardOutputAreStreamsNeverReplaced) {
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/null", Path("null-link").c_str()), 0);
  const char* cannotStream = "this output cannot be streamed";
  // A stream has no name to choose the format by: pictures go as PNG.
  const Bytes png = {0x89, 'P', 'N', 'G'};
  for (const TWriter& writer : Writers()) {
    SCOPED_TRACE(writer.Name);
    const auto args = [&](const std::string& out) { return With(writer.Args(Path("rec.tvr"), out), "-y"); };

    TLimitedRun run = Tool(args(Path("pipe")));  // nobody reads it
    ExpectRefused(run, writer.Streams ? "no program reads the pipe" : cannotStream);
    if (writer.Streams) {
      TPipeReader reader(Path("pipe"));
      run = Tool(args(Path("pipe")));
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_TRUE(StartsWith(reader.Finish(), png));
    }
    EXPECT_EQ(fs::symlink_status(Path("pipe")).type(), fs::file_type::fifo);

    for (const std::string& out : {std::string("-"), std::string("/dev/stdout")}) {
      run = Tool(args(out));
      if (writer.Streams) {
        EXPECT_EQ(run.ExitCode, 0) << out << ": " << run.Err;
        EXPECT_TRUE(StartsWith(run.Out, png)) << out;
      } else {
        ExpectRefused(run, cannotStream);
      }
    }
    for (const std::string& out : {std::string("/dev/null"), Path("null-link")}) {
      run = Tool(args(out));
      if (writer.Streams) {
        EXPECT_EQ(run.ExitCode, 0) << out << ": " << run.Err;
      } else {
        ExpectRefused(run, cannotStream);
      }
    }
    if (writer.Streams) {
      ExpectRefused(Tool(args("/dev/full")), "cannot write \"/dev/full\": No space left on device");
    }
    EXPECT_EQ(fs::symlink_status("/dev/stdout").type(), fs::file_type::symlink);
    EXPECT_EQ(fs::symlink_status("/dev/null").type(), fs::file_type::character);
    EXPECT_EQ(fs::read_symlink(Path("null-link")), "/dev/null");
    ExpectNothingLost();
  }
}

// A full disk (a small tmpfs, filled up): the old output keeps its bytes, no
// new or partial file appears, and the message names the output the user
// gave and the system's reason.
TEST_F(OutputFaultTable, AFullDiskLeavesTheOldOutputAndNoPartialFile) {
  FMount = Path("full");
  fs::create_directory(FMount);
  if (::mount("tmpfs", FMount.c_str(), "tmpfs", 0, "size=256k") != 0) {
    const int error = errno;
    FMount.clear();
    GTEST_SKIP() << "cannot mount a small tmpfs to fill (" << std::strerror(error) << "): needs root";
  }
  const fs::path full = FDir / "full";
  for (const TWriter& writer : Writers()) WriteAll(full / (std::string("old") + writer.Extension), kKeep);
  fs::create_directory(full / "frames");
  WriteAll(full / "frames" / "frame-000001.bmp", kKeep);
  {
    // The rest of the space taken.
    std::ofstream filler(full / "filler", std::ios::binary);
    const std::vector<char> block(4096, 'x');
    while (filler.write(block.data(), std::streamsize(block.size()))) {
    }
  }
  const auto listing = Listing(full);
  for (const TWriter& writer : Writers()) {
    for (const std::string& name : {std::string("old"), std::string("new")}) {
      SCOPED_TRACE(std::string(writer.Name) + " onto " + name);
      const std::string out = (full / (name + writer.Extension)).string();
      const TLimitedRun run = Tool(With(writer.Args(Path("rec.tvr"), out), "-y"));
      // export says which part of the file it was writing.
      ExpectRefused(run, "cannot write \"" + out + "\": ");
      EXPECT_NE(run.Err.find("No space left on device\n"), std::string::npos) << run.Err;
      EXPECT_EQ(run.Err.find(".part-"), std::string::npos) << run.Err;
      EXPECT_EQ(Listing(full), listing);
      if (name == "old") EXPECT_EQ(ReadAll(out), kKeep);
    }
  }
  for (const char* png : {"", "--png"}) {
    SCOPED_TRACE(std::string("frames ") + png);
    const TLimitedRun run = Tool(With({"frames", "--force", Path("rec.tvr"), (full / "frames").string()}, png));
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find("No space left on device"), std::string::npos) << run.Err;
    EXPECT_EQ(Listing(full / "frames"), std::set<std::string>{"frame-000001.bmp"});
    EXPECT_EQ(ReadAll(full / "frames" / "frame-000001.bmp"), kKeep);
  }
  ExpectNothingLost();
}

// A name that is not UTF-8 is used byte for byte: two such names never land
// on one file.
TEST_F(OutputFaultTable, OutputNamesAreBytesAsGiven) {
  for (const TWriter& writer : Writers()) {
    SCOPED_TRACE(writer.Name);
    const std::string latin1 = Path(std::string("caf\xe9") + writer.Extension);
    const std::string other = Path(std::string("caf\xe8") + writer.Extension);
    for (const std::string& out : {latin1, other}) {
      const TLimitedRun run = Tool(writer.Args(Path("rec.tvr"), out));
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_TRUE(StartsWith(ReadAll(out), writer.Signature));
    }
    fs::remove(latin1);
    fs::remove(other);
    EXPECT_EQ(Listing(FDir), (std::set<std::string>{"notes.txt", "rec.tvr", "runtime"}));
  }
}

// SIGINT, SIGTERM and SIGHUP in the middle of a long write: the program ends
// (by the signal, or export's "stopped" status) and leaves neither its
// temporary file nor the output.
TEST_F(OutputFaultTable, ASignalMidWriteLeavesNothingBehind) {
  {
    // About 100 MB of WAV, and 40 pictures of 900 KB.
    TTvrWriter w;
    const TBmpLayout layout{.Name = "big", .Width = 640, .Height = 480, .BitCount = 24};
    for (int i = 0; i < 40; ++i) w.AddKeyFrame(MakePatternBmp(layout, uint32_t(i)), 10);
    w.AddVoice(Bytes(65 * 150'000, 0x11), 10);
    w.SaveToFile(Path("long.tvr"));
  }
  struct TRow {
    const char* Name;
    std::function<std::vector<std::string>(const std::string& out)> Args;
    const char* Output;
  };
  const std::vector<TRow> rows = {
      {"voice",
       [&](auto out) {
         return std::vector<std::string>{"voice", Path("long.tvr"), out};
       },
       "out.wav"},
      {"export",
       [&](auto out) {
         return std::vector<std::string>{"export", Path("long.tvr"), out};
       },
       "out.wav"},
      {"frames",
       [&](auto out) {
         return std::vector<std::string>{"frames", Path("long.tvr"), out};
       },
       "frames"},
  };
  for (const TRow& row : rows) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(row.Name) + " " + strsignal(signal));
      const fs::path dir = FDir / "signalled";
      fs::create_directory(dir);
      const fs::path out = dir / row.Output;
      // The moment its temporary file is there, the write is under way.
      const fs::path watched = std::string(row.Output) == "frames" ? out : dir;
      const TLimitedRun run = RunSignalled(TVR_TOOL, row.Args(out.string()), signal, [&] {
        std::error_code ignored;
        if (!fs::is_directory(watched, ignored)) return false;
        for (const auto& entry : fs::directory_iterator(watched, ignored)) {
          if (entry.path().filename().string().find(".part-") != std::string::npos) return true;
        }
        return false;
      });
      ASSERT_TRUE(run.Signalled) << "the write ended before it could be interrupted: " << run.Err;
      EXPECT_TRUE(run.Signal == signal || run.ExitCode == 130) << run.Signal << " " << run.ExitCode << run.Err;
      EXPECT_EQ(Leftovers(dir), std::vector<std::string>{});
      if (fs::is_directory(out)) {
        EXPECT_EQ(Listing(out), std::set<std::string>{});
      } else {
        EXPECT_FALSE(fs::exists(out));
      }
      fs::remove_all(dir);
    }
  }
  ExpectNothingLost();
}

// A run killed outright (SIGKILL, a power cut) cannot clean up: the next run
// writing beside it removes temporary files of our naming older than a day,
// and nothing else.
TEST_F(OutputFaultTable, ALaterRunRemovesStaleTemporaryFiles) {
  const auto age = [](const fs::path& path, int hours) {
    const timespec when{::time(nullptr) - hours * 3600, 0};
    const timespec times[2] = {when, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  std::vector<std::pair<std::string, std::string>> outputs;  // folder, command's output
  for (const TWriter& writer : Writers())
    outputs.push_back({FDir.string(), Path(std::string("out") + writer.Extension)});
  for (size_t i = 0; i <= Writers().size(); ++i) {
    const bool frames = i == Writers().size();
    const fs::path folder = frames ? FDir / "frames" : FDir;
    fs::create_directories(folder);
    SCOPED_TRACE(frames ? "frames" : Writers()[i].Name);
    WriteAll(folder / ".old.png.part-Ab12Cd", kKeep);
    age(folder / ".old.png.part-Ab12Cd", 25);
    fs::create_directory(folder / ".frames.part-Xy34Zw");
    WriteAll(folder / ".frames.part-Xy34Zw" / "frame-000001.bmp", kKeep);
    age(folder / ".frames.part-Xy34Zw", 25);
    WriteAll(folder / ".recent.png.part-Ef56Gh", kKeep);  // another run may be writing it
    age(folder / ".recent.png.part-Ef56Gh", 2);
    WriteAll(folder / ".mine.part-old", kKeep);  // not our naming
    age(folder / ".mine.part-old", 48);
    const TLimitedRun run =
        frames
            ? Tool({"frames", "-y", Path("rec.tvr"), folder.string()})
            : Tool(With(Writers()[i].Args(Path("rec.tvr"), Path(std::string("out") + Writers()[i].Extension)), "-y"));
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_FALSE(fs::exists(folder / ".old.png.part-Ab12Cd"));
    EXPECT_FALSE(fs::exists(folder / ".frames.part-Xy34Zw"));
    EXPECT_TRUE(fs::exists(folder / ".recent.png.part-Ef56Gh"));
    EXPECT_TRUE(fs::exists(folder / ".mine.part-old"));
    fs::remove(folder / ".recent.png.part-Ef56Gh");
    fs::remove(folder / ".mine.part-old");
  }
  ExpectNothingLost();
}

// frames --force writes the new set before it removes the old, replaces
// only plain files named like frames, and writes nothing for a frame that
// fails; a file of empty records cannot make millions of files unasked.
TEST_F(OutputFaultTable, FramesReplaceOnlyTheirOwnKindAndOnlyWhenWhole) {
  struct TRow {
    const char* Name;
    std::function<void(const fs::path& dir)> Plant;
    std::string Says;
  };
  const std::vector<TRow> rows = {
      {"a folder named like a frame", [](const fs::path& dir) { fs::create_directory(dir / "frame-000002.bmp"); },
       "\"frame-000002.bmp\" is a folder, not a frame"},
      {"an empty folder named like a PNG frame",
       [](const fs::path& dir) { fs::create_directory(dir / "frame-000007.png"); },
       "\"frame-000007.png\" is a folder, not a frame"},
      {"a link named like a frame",
       [&](const fs::path& dir) { fs::create_symlink(Path("notes.txt"), dir / "frame-000003.bmp"); },
       "\"frame-000003.bmp\" is a link, not a frame"},
      {"a link to nowhere named like a frame",
       [&](const fs::path& dir) { fs::create_symlink(Path("nowhere"), dir / "frame-000003.bmp"); },
       "\"frame-000003.bmp\" is a link, not a frame"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const fs::path dir = FDir / "out";
    fs::create_directory(dir);
    WriteAll(dir / "frame-000001.bmp", kKeep);
    row.Plant(dir);
    const auto listing = Listing(dir);
    ExpectRefused(Tool({"frames", "--force", Path("rec.tvr"), dir.string()}), row.Says);
    EXPECT_EQ(Listing(dir), listing);
    EXPECT_EQ(ReadAll(dir / "frame-000001.bmp"), kKeep);
    fs::remove_all(dir);
  }
  ExpectNothingLost();

  // A frame that fails writes no file, not even an empty one.
  {
    const TBmpLayout layout{.Name = "rgb", .Width = 64, .Height = 48, .BitCount = 24};
    TTvrWriter w;
    w.AddKeyFrame(MakePatternBmp(layout, 1), 100);
    w.AddRaw(rkDeltaFrame, 100, Bytes{1, 2, 3, 4, 5});  // no zlib stream
    w.AddRaw(rkKeyFrame, 100, Bytes{});                 // an empty image
    w.AddKeyFrame(MakePatternBmp(layout, 2), 100);
    w.SaveToFile(Path("damaged.tvr"));
  }
  const TLimitedRun run = Tool({"frames", Path("damaged.tvr"), Path("damaged")});
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_EQ(Listing(Path("damaged")), (std::set<std::string>{"frame-000001.bmp", "frame-000004.bmp"}));

  // 100,001 empty key frames would make as many files.
  {
    std::ofstream out(Path("empty-keys.tvr"), std::ios::binary);
    const uint8_t key[12] = {11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 100'001; ++i) out.write(reinterpret_cast<const char*>(key), 12);
  }
  ExpectRefused(Tool({"frames", Path("empty-keys.tvr"), Path("many")}), "100001 frames would make as many files");
  EXPECT_TRUE(!fs::exists(Path("many")) || fs::is_empty(Path("many")));
}

// Results that once came without a word: a picture command on a recording
// that shows no picture, voice whose records all start at once, a file name
// with control bytes.
TEST_F(OutputFaultTable, NothingIsSilentlyWrong) {
  {
    TTvrWriter w;
    w.AddRaw(rkKeyFrame, 100, Bytes{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'});
    w.AddRaw(rkKeyFrame, 100, Bytes{'n', 'o', 'r', ' ', 't', 'h', 'i', 's'});
    w.SaveToFile(Path("black.tvr"));
  }
  for (const TWriter& writer : Writers()) {
    if (!writer.Streams) continue;  // the picture commands
    SCOPED_TRACE(writer.Name);
    const std::string out = Path(std::string("black") + writer.Extension);
    ExpectRefused(Tool(writer.Args(Path("black.tvr"), out)), "\"" + Path("black.tvr") + "\" shows no picture");
    EXPECT_FALSE(fs::exists(out));
  }

  // Voice alone, every record starting at once: heard one after the other.
  for (const std::vector<int32_t>& delays : {std::vector<int32_t>{0, 0}, std::vector<int32_t>{-5, -100}}) {
    TTvrWriter w;
    for (const int32_t delay : delays) w.AddVoice(Bytes(650, 0x11), delay);
    w.SaveToFile(Path("voice.tvr"));
    for (const char* ext : {".wav", ".m4a"}) {
      SCOPED_TRACE(std::to_string(delays[0]) + ext);
      const std::string out = Path(std::string("voice") + ext);
      const TLimitedRun run = Tool({"export", "-y", Path("voice.tvr"), out});
      EXPECT_EQ(run.ExitCode, 0) << run.Err;
      EXPECT_NE(run.Out.find(": 00:00.800, 0 pictures, 2 voice records"), std::string::npos) << run.Out;
      EXPECT_GT(fs::file_size(out), 1000u);
    }
  }

  // One wait of 2^31 - 1 ms and no voice: a video of two pictures and no
  // sound track, and no sound file at all.
  {
    TTvrWriter w;
    const TBmpLayout layout{.Name = "rgb", .Width = 8, .Height = 8, .BitCount = 24};
    w.AddKeyFrame(MakePatternBmp(layout, 1), 100);
    w.AddKeyFrame(MakePatternBmp(layout, 2), INT32_MAX);
    w.SaveToFile(Path("wait.tvr"));
  }
  const TLimitedRun video = Tool({"export", "-y", Path("wait.tvr"), Path("wait.mp4")});
  EXPECT_EQ(video.ExitCode, 0) << video.Err;
  EXPECT_NE(video.Out.find(", 2 pictures, 0 voice records, H.264\n"), std::string::npos) << video.Out;
  ExpectRefused(Tool({"export", "-y", Path("wait.tvr"), Path("wait.wav")}),
                "\"" + Path("wait.tvr") + "\" holds no voice: there is nothing to put in \"wait.wav\"");
  EXPECT_FALSE(fs::exists(Path("wait.wav")));

  // A name with an escape sequence and a newline reaches the terminal quoted.
  const std::string odd = Path("red\x1b[31m\nname.tvr");
  fs::copy_file(Path("rec.tvr"), odd);
  const TLimitedRun info = Tool({"info", odd});
  EXPECT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_EQ(info.Out.find('\x1b'), std::string::npos);
  EXPECT_EQ(info.Out.rfind("\"" + Path("red\\x1b[31m\\x0aname.tvr") + "\": ", 0), 0u) << info.Out;
}

}  // namespace
