// What is not a recording, one table, through every reader: the rule itself
// (core/RecordingRule.h), tvrtool's info, check and index, the text reader
// and the player's controller. Each says so in its own way, in the same
// words, naming the file once, and none waits on a pipe. A recording damaged
// at its first record with records after it, and one whose first frame is a
// delta frame, are the rows on the other side of the line: every reader
// takes them, and check names the damage.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "core/RecordingRule.h"
#include "core/TvrWriter.h"
#include "player/ScreenTarget.h"
#include "player/TvrPlayer.h"
#include "testkit/LayoutBmp.h"
#include "text/OcrEngine.h"
#include "text/ScreenTextReader.h"
#include "tools/Commands.h"
#include "tools/ToolMain.h"

using namespace tvr;
using TKind = TRecordingVerdict::TKind;
using Bytes = std::vector<uint8_t>;

namespace {

const test::TBmpLayout kLayout{"small", 16, 8, 24};

Bytes Noise(size_t count) {
  Bytes out(count);
  uint32_t x = 0x9e3779b9;
  for (uint8_t& b : out) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = uint8_t(x);
  }
  out[0] = 0xab;  // no record kind begins so
  return out;
}

Bytes Png() {
  QImage image(16, 8, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return Bytes(bytes.begin(), bytes.end());
}

Bytes Recording() {
  TTvrWriter w;
  w.AddKeyFrame(test::MakeLayoutBmp(kLayout, 1), 40);
  w.AddDeltaFrame(test::MakeLayoutBmp(kLayout, 1), test::MakeLayoutBmp(kLayout, 2), 40);
  return w.Bytes();
}

// A key frame's header claiming 2 GiB, and zeros where its payload would be.
Bytes HugeCount() {
  Bytes out(kRecordHeaderSize + 4096, 0);
  WriteLE32(out.data(), uint32_t(rkKeyFrame));
  WriteLE32(out.data() + 4, 40);
  WriteLE32(out.data() + 8, 0x7fffffff);
  return out;
}

// A key frame's header of a negative size, and a recording after it.
Bytes DamagedStart() {
  Bytes out(kRecordHeaderSize, 0);
  WriteLE32(out.data(), uint32_t(rkKeyFrame));
  WriteLE32(out.data() + 8, uint32_t(-5));
  const Bytes rest = Recording();
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes DeltaFirst() {
  TTvrWriter w;
  w.AddDeltaFrame(test::MakeLayoutBmp(kLayout, 1), test::MakeLayoutBmp(kLayout, 2), 40);
  w.AddKeyFrame(test::MakeLayoutBmp(kLayout, 3), 40);
  return w.Bytes();
}

struct TRow {
  const char* Name;  // the file's name
  TKind Kind;
  // In every reader's message (compared without case); for a recording,
  // in what check says of its damage.
  std::string Says;
  // Makes the file at path.
  std::function<void(const std::string& path)> Make;
  // What index says instead, where it reads a path otherwise (a folder is
  // searched for recordings); it then need not name the file.
  std::string IndexSays = "";
};

std::function<void(const std::string&)> Content(Bytes bytes) {
  return [bytes](const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  };
}

std::vector<TRow> Rows() {
  const std::string foreign = "not a recording (it does not start with a frame or voice record)";
  const std::string text = "These are notes, not a recording.\n";
  const Bytes recording = Recording();
  return {
      {"empty.tvr", TKind::Empty, "the file is empty, not a recording", Content({})},
      {"noise.tvr", TKind::Foreign, foreign, Content(Noise(4096))},
      {"picture.png", TKind::Foreign, foreign, Content(Png())},
      {"picture.bmp", TKind::Foreign, foreign, Content(test::MakeLayoutBmp(kLayout, 1))},
      {"notes.txt", TKind::Foreign, foreign, Content(Bytes(text.begin(), text.end()))},
      {"cut-header.tvr", TKind::TooShort, "not a recording (7 bytes, too few for the header of a record)",
       Content(Bytes(recording.begin(), recording.begin() + 7))},
      {"huge-count.tvr", TKind::DamagedFromStart,
       "not a recording (no record in it can be read: at byte 0, record size 2147483647 runs past the end",
       Content(HugeCount())},
      {"folder.tvr", TKind::NotAPlainFile, "it is a folder, not a file",
       [](const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); }, "no recordings"},
      {"pipe.tvr", TKind::NotAPlainFile, "it is a pipe (fifo), not a file",
       [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"nowhere.tvr", TKind::CannotOpen, "no such file",
       [](const std::string& path) { ASSERT_EQ(::symlink("gone.tvr", path.c_str()), 0); }},
      {"damaged-start.tvr", TKind::Recording, "negative record size -5", Content(DamagedStart())},
      {"delta-first.tvr", TKind::Recording, "delta frame with no image before it", Content(DeltaFirst())},
  };
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The message says the row's words and names the file once.
::testing::AssertionResult Tells(const std::string& message, const TRow& row, const std::string& says) {
  if (Lower(message).find(Lower(says)) == std::string::npos)
    return ::testing::AssertionFailure() << "\"" << message << "\" does not say \"" << says << "\"";
  if (says == row.Says && Count(message, row.Name) != 1)
    return ::testing::AssertionFailure() << "\"" << message << "\" does not name " << row.Name << " once";
  return ::testing::AssertionSuccess();
}

struct TToolRun {
  int Exit = -1;
  std::string Out, Err;
};

// tvrtool's command line, run in this process.
TToolRun Tool(std::vector<std::string> args) {
  args.insert(args.begin(), "tvrtool");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
  TToolRun run;
  run.Exit = tool::RunTool(int(args.size()), argv.data());
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  run.Out = out.str();
  run.Err = err.str();
  return run;
}

// The controller needs somewhere to show pictures; nobody looks.
class TNoScreen : public TScreenTarget, public TImageTarget {
 public:
  TImageTarget& Image() override { return *this; }
  void FrameResize() override {}
  void Publish(QImage) override {}
};

// What the player says of the file: the opening's error, or what the
// playback that follows tells (problems and errors, in order).
std::vector<std::string> PlayerSays(const std::string& path) {
  TNoScreen screen;
  TTvrPlayer player(TRevision::R4, screen);
  std::vector<std::string> said;
  bool ended = false;
  QObject::connect(&player, &TTvrPlayer::PlaybackProblem, [&](const QString& m) { said.push_back(m.toStdString()); });
  QObject::connect(&player, &TTvrPlayer::PlaybackError, [&](const QString& m) { said.push_back(m.toStdString()); });
  QObject::connect(&player, &TTvrPlayer::PlaybackEnded, [&] { ended = true; });
  try {
    player.Open(QString::fromStdString(path));
  } catch (const std::exception& e) {
    return {e.what()};
  }
  player.Play();
  QElapsedTimer timer;
  timer.start();
  while (!ended && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  EXPECT_TRUE(ended) << "the playback did not end";
  return said;
}

class NotARecording : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Engine = std::make_unique<text::TOcrEngine>("eng"); }
  static void TearDownTestSuite() { Engine.reset(); }
  static inline std::unique_ptr<text::TOcrEngine> Engine;
  QTemporaryDir Dir;
};

TEST_F(NotARecording, EveryReaderRefusesWhatTheRuleRefusesInTheSameWords) {
  ASSERT_TRUE(Dir.isValid());
  const std::string cache = Dir.filePath("cache").toStdString();
  for (const TRow& row : Rows()) {
    SCOPED_TRACE(row.Name);
    const std::string path = Dir.filePath(row.Name).toStdString();
    row.Make(path);
    if (HasFatalFailure()) return;
    const bool refused = row.Kind != TKind::Recording;

    // The rule.
    const TRecordingVerdict verdict = JudgeRecordingFile(path);
    EXPECT_EQ(verdict.Kind, row.Kind);
    if (refused) EXPECT_TRUE(Tells(verdict.Message(row.Name), row, row.Says));

    // tvrtool: check and info refuse it with status 2; what is a recording
    // is read, its damage named with status 1.
    for (const char* command : {"check", "info"}) {
      SCOPED_TRACE(command);
      const TToolRun run = Tool({command, path});
      if (refused) {
        EXPECT_EQ(run.Exit, tool::kExitError);
        EXPECT_TRUE(Tells(run.Err, row, row.Says));
        EXPECT_EQ(Count(run.Err, "\n"), 1u) << run.Err;
      } else {
        EXPECT_NE(run.Exit, tool::kExitError) << run.Err;
        if (std::string(command) == "check") {
          EXPECT_EQ(run.Exit, tool::kExitDamaged);
          EXPECT_TRUE(Tells(run.Out, row, row.Says));
        }
      }
    }
    const TToolRun index = Tool({"index", "--lang", "eng", "--cache-dir", cache, path});
    const std::string indexSays = row.IndexSays.empty() ? row.Says : row.IndexSays;
    if (refused) {
      EXPECT_EQ(index.Exit, tool::kExitError);
      EXPECT_TRUE(Tells(index.Err, row, indexSays));
    } else {
      // Its damage told as check tells it, with status 1.
      EXPECT_EQ(index.Exit, tool::kExitDamaged) << index.Err;
      EXPECT_TRUE(Tells(index.Err + index.Out, row, row.Says)) << index.Err;
    }

    // The text reader.
    std::string readerSays;
    text::TReadStats stats;
    try {
      stats = text::ReadScreenText(path, *Engine, {}, [](const text::TTextLine&) {});
    } catch (const std::exception& e) {
      readerSays = e.what();
    }
    if (refused) {
      EXPECT_TRUE(Tells(readerSays, row, row.Says));
    } else {
      EXPECT_EQ(readerSays, "");
      EXPECT_GT(stats.Frames, 0);
      EXPECT_NE(stats.FirstProblem.find(row.Says), std::string::npos) << stats.FirstProblem;
    }

    // The player: the opening refuses what cannot be opened, the playback
    // says what is not a recording, once; a recording plays.
    const std::vector<std::string> player = PlayerSays(path);
    if (refused) {
      ASSERT_EQ(player.size(), 1u);
      EXPECT_TRUE(Tells(player[0], row, row.Says));
    } else {
      for (const std::string& said : player) EXPECT_EQ(said.find("not a recording"), std::string::npos) << said;
    }
  }
}

}  // namespace
