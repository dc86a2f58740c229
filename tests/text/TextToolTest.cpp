// tvrtool index, search and text run as processes on recordings of rendered
// text: grep's output and exit statuses, JSON lines, WebVTT, a folder
// indexed with several jobs, and two indexers at once.

#include <gtest/gtest.h>
#include <unistd.h>

#include <sqlite3.h>

#include <QProcess>
#include <filesystem>
#include <fstream>

#include "core/TvrWriter.h"
#include "textstore/RecordingIdentity.h"
#include "text/IndexStore.h"
#include "text/TextScenes.h"
#include "tools/ToolRun.h"

namespace tvr::test {
namespace {

namespace fs = std::filesystem;

// Starts the command-line tool as a separate process and compares its output, messages and exit
// status with what the rendered recordings are known to show. The suite setup saves two recordings
// once, one of them in a nested folder, and the tests read them without changing them; those that
// need a spoilt file make a copy or spoil only their own index. Since a process keeps nothing in
// memory for the next one, what passes from one run to another goes through the folder given with
// --cache-dir. Tests therefore use a cache name of their own and repeat a command to see whether
// the stored index is used.
class TextToolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder = fs::temp_directory_path() / ("text-tool-" + std::to_string(getpid()));
    fs::create_directories(Folder / "archive" / "old");
    auto rec = SessionRecording();
    Times = MakeSession(rec);
    Session = (Folder / "archive" / "session.tvr").string();
    rec.Save(Session);
    auto other = TTextRecording(200, 24, QColor(250, 250, 250), QColor(20, 20, 20));
    other.Show({{"nothing here", 8, 16}}, 700);
    other.Show({{"marmalade", 8, 16}}, 1200);
    // The capital extension and the deeper folder make a search of the archive prove that it
    // descends and ignores the extension's case.
    Other = (Folder / "archive" / "old" / "other.TVR").string();
    other.Save(Other);
  }
  static void TearDownTestSuite() { fs::remove_all(Folder); }

  static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
  static QString Cache(const char* name) { return Q(Folder / (std::string("cache-") + name)); }

  static inline fs::path Folder;
  static inline std::string Session, Other;
  static inline TSessionTimes Times;
};

TEST_F(TextToolTest, SearchPrintsEachMomentLikeGrepAndExitsLikeIt) {
  const QString cache = Cache("search");
  const QString archive = Q(Folder / "archive");
  struct TCase {
    const char* Pattern;
    int Exit;
    std::vector<std::string> Out;
  };
  // The times follow from the scenes. The last of the command's 21 letters appears at 1500 + 20 *
  // 60 = 2700 ms, and marmalade follows a screen held for 700 ms. The last pattern is broken query
  // syntax: it must count as text that is not there (exit 1), not as an error (exit 2).
  const TCase cases[] = {
      {"Zephyrine", 0, {Session + ":00:02.700: echo zephyrine quokka"}},
      {"marmalade", 0, {Other + ":00:00.700: marmalade"}},
      {"xylophonic", 1, {}},
      {"\"NEAR(", 1, {}},
  };
  for (const TCase& c : cases) {
    const TRun run = RunTool({"search", "--cache-dir", cache, "--jobs", "2", c.Pattern, archive});
    EXPECT_EQ(run.ExitCode, c.Exit) << c.Pattern << ": " << run.Err;
    EXPECT_EQ(Lines(run.Out), c.Out) << c.Pattern;
  }
  // Both recordings of the folder are in the cache now, one database each.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache.toStdString()), fs::directory_iterator()), 2);

  const TRun missing = RunTool({"search", "--cache-dir", cache, "zephyrine", Q(Folder / "none.tvr")});
  // As with grep, 2 means that something went wrong and is kept apart from 1, which means that
  // nothing matched.
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_NE(missing.Err.find("none.tvr"), std::string::npos) << missing.Err;
  const std::string plain = (Folder / "notes.tvr").string();
  // The name has a recording's extension but the content is text containing the very word searched
  // for. The tool has to judge by content and must not report it as a match or as an empty result.
  WriteBytes(QString::fromStdString(plain), {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n', 0, 0, 0});
  const TRun foreign = RunTool({"search", "--cache-dir", cache, "hello", QString::fromStdString(plain)});
  EXPECT_EQ(foreign.ExitCode, 2);
  EXPECT_NE(foreign.Err.find("not a recording"), std::string::npos) << foreign.Err;
  // A pattern of spaces alone has nothing to look for, and the call after it names no recording.
  // Both are errors of use, not searches without hits.
  EXPECT_EQ(RunTool({"search", "--cache-dir", cache, " ", archive}).ExitCode, 2);
  EXPECT_EQ(RunTool({"search", "--cache-dir", cache, "zephyrine"}).ExitCode, 2);
}

TEST_F(TextToolTest, SearchJsonGivesEachHitsTimesBoxAndConfidence) {
  const TRun run =
      RunTool({"search", "--json", "--cache-dir", Cache("json"), "바다거북", QString::fromStdString(Session)});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<std::string> lines = Lines(run.Out);
  ASSERT_EQ(lines.size(), 2u) << run.Out;
  // The expected line is spelled out up to the box, because the exact pixels and the confidence
  // depend on the rendering and on the OCR engine. The times do not: the Korean line stands from
  // 4760 ms until the key frame at 6260 ms.
  const std::string start = "{\"file\":\"" + Session + "\",\"start_ms\":" + std::to_string(Times.KoreanShown) +
                            ",\"end_ms\":" + std::to_string(Times.SecondScreen) +
                            ",\"text\":\"바다거북이 헤엄친다\",\"box\":[";
  // rfind with position 0 can only match at the very start, so this is a test for a prefix.
  EXPECT_EQ(lines[0].rfind(start, 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("],\"confidence\":"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].back(), '}');
}

TEST_F(TextToolTest, TextGivesTheTimelineAsPlainTextWebVttAndJson) {
  const QString cache = Cache("text");
  const QString file = QString::fromStdString(Session);
  const TRun vtt = RunTool({"text", file, "--format", "vtt", "--cache-dir", cache});
  ASSERT_EQ(vtt.ExitCode, 0) << vtt.Err;
  EXPECT_EQ(vtt.Out.rfind("WEBVTT\n\n", 0), 0u);
  // The cue starts with the completed command at 2700 ms, not with its first letter at 1500 ms,
  // and ends when the key frame replaces the screen at 6260 ms.
  EXPECT_NE(vtt.Out.find("00:00:02.700 --> 00:00:06.260\necho zephyrine quokka\n\n"), std::string::npos) << vtt.Out;
  const TRun txt = RunTool({"text", file, "--cache-dir", cache});
  ASSERT_EQ(txt.ExitCode, 0);
  EXPECT_NE(txt.Out.find("00:02.700 --> 00:06.260  echo zephyrine quokka\n"), std::string::npos) << txt.Out;
  const TRun json = RunTool({"text", file, "--format", "json", "--cache-dir", cache});
  ASSERT_EQ(json.ExitCode, 0);
  // JSON output is one object a line, so both formats must list the same number of lines from the
  // same index.
  EXPECT_EQ(Lines(json.Out).size(), Lines(txt.Out).size());
  EXPECT_EQ(RunTool({"text", file, "--format", "srt"}).ExitCode, 2);
}

// The text track rides in each container that takes one, read back by
// FFmpeg: the stream's codec and the line from the moment it appeared (MP4
// shows one sample at a time: there it lasts until the screen's text next
// changes). No voice, whose codec's delay would shift every stream.
TEST_F(TextToolTest, ExportWithSubtitlesCarriesTheScreenTextAsATrack) {
  const QString cache = Cache("export");
  const QString file = QString::fromStdString(Session);
  const struct {
    const char* Extension;
    const char* Codec;
  } cases[] = {{".mp4", "mov_text"}, {".webm", "webvtt"}, {".mkv", "subrip"}};
  for (const auto& c : cases) {
    const QString out = Q(Folder / (std::string("subtitled") + c.Extension));
    const TRun made = RunTool({"export", file, out, "--subtitles", "--no-voice", "--cache-dir", cache, "-y"});
    ASSERT_EQ(made.ExitCode, 0) << c.Extension << ": " << made.Err;
    const TRun probe = RunProgram("ffprobe", {"-v", "error", "-select_streams", "s", "-show_entries",
                                              "stream=codec_name", "-of", "csv=p=0", out});
    EXPECT_EQ(probe.Out, std::string(c.Codec) + "\n") << c.Extension << ": " << probe.Err;
    const TRun cues = RunProgram("ffmpeg", {"-v", "error", "-i", out, "-map", "0:s:0", "-f", "srt", "-"});
    // FFmpeg converts each track to SRT, whatever its codec, so one comparison serves all three
    // containers. SRT writes a comma before the milliseconds. The end time is left open because it
    // differs between containers.
    const size_t at = cues.Out.find("00:00:02,700 --> ");
    ASSERT_NE(at, std::string::npos) << c.Extension << ": " << cues.Out << cues.Err;
    // A blank line ends the cue. Without one, next is npos and substr takes the rest, so a cue at
    // the very end is still examined.
    const size_t next = cues.Out.find("\n\n", at);
    EXPECT_NE(cues.Out.substr(at, next - at).find("echo zephyrine quokka"), std::string::npos)
        << c.Extension << ": " << cues.Out;
  }
  // Only where a text track can go.
  EXPECT_EQ(RunTool({"export", file, Q(Folder / "subtitled.gif"), "--subtitles", "--cache-dir", cache}).ExitCode, 2);
}

TEST_F(TextToolTest, IndexTellsWhatItReadAndEveryCommandHasHelp) {
  const QString cache = Cache("index");
  const TRun first = RunTool({"index", "--cache-dir", cache, "--jobs", "2", Q(Folder / "archive")});
  ASSERT_EQ(first.ExitCode, 0) << first.Err;
  const std::vector<std::string> lines = Lines(first.Out);
  ASSERT_EQ(lines.size(), 2u) << first.Out;
  for (const std::string& line : lines) EXPECT_NE(line.find("lines in "), std::string::npos) << line;
  // The second run finds both databases in place and has to say so instead of reading the
  // recordings again.
  const TRun again = RunTool({"index", "--cache-dir", cache, Q(Folder / "archive")});
  EXPECT_NE(again.Out.find("index up to date"), std::string::npos) << again.Out;
  for (const char* command : {"index", "search", "text"}) {
    const TRun help = RunTool({command, "--help"});
    EXPECT_EQ(help.ExitCode, 0) << command;
    EXPECT_NE(help.Out.find("--cache-dir"), std::string::npos) << command;
  }
}

TEST_F(TextToolTest, TwoIndexersAtOnceLeaveOneSoundDatabase) {
  const QString cache = Cache("race");
  const QStringList args = {"index", "--cache-dir", cache, QString::fromStdString(Other)};
  QProcess a, b;
  // Both processes are started before either is waited for, so they work on the same recording and
  // the same database path at once. Waiting after the first start would make them run one after
  // the other.
  a.start(TVR_TOOL, args);
  b.start(TVR_TOOL, args);
  ASSERT_TRUE(a.waitForFinished(120000));
  ASSERT_TRUE(b.waitForFinished(120000));
  EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
  EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
  // The loser of the race must neither fail nor leave its own file behind, and the search that
  // follows shows that the remaining database is readable.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache.toStdString()), fs::directory_iterator()), 1);
  const TRun run = RunTool({"search", "--cache-dir", cache, "marmalade", QString::fromStdString(Other)});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
}

TEST_F(TextToolTest, AnIndexDamagedInsideIsReadAgainWhenASearchFindsIt) {
  const QString cache = Cache("spoilt");
  ASSERT_EQ(RunTool({"index", "--cache-dir", cache, QString::fromStdString(Other)}).ExitCode, 0);
  // The cache was created by the run just before and holds one recording's index, so the first
  // entry is that database.
  const fs::path db = fs::directory_iterator(cache.toStdString())->path();
  // The lines' own page spoilt: the index opens, its facts read, and only
  // a search touches the damage.
  int64_t page = 0, pageSize = 0;
  {
    sqlite3* handle = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    // rootpage is the page where the table's tree begins. Taking it from the schema keeps the test
    // independent of where SQLite happened to place the table.
    sqlite3_prepare_v2(handle,
                       "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                       "WHERE name = 'line'",
                       -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    page = sqlite3_column_int64(stmt, 0);
    pageSize = sqlite3_column_int64(stmt, 1);
    sqlite3_finalize(stmt);
    // The connection is closed before the file is changed beneath it.
    sqlite3_close(handle);
  }
  {
    // Opening for both input and output keeps the existing content; output alone would truncate
    // the file.
    std::fstream file(db, std::ios::binary | std::ios::in | std::ios::out);
    // SQLite numbers pages from 1: with pages of 4096 bytes, page 5 starts at 4 * 4096 = 16384.
    file.seekp((page - 1) * pageSize);
    file << std::string(static_cast<size_t>(pageSize), '\xff');
  }
  const TRun run = RunTool({"search", "--cache-dir", cache, "marmalade", QString::fromStdString(Other)});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Lines(run.Out), std::vector<std::string>{Other + ":00:00.700: marmalade"});
  // The user gets the right answer and exit 0 from the same run, with the damage mentioned only on
  // the error stream. The run after it must be silent, which shows that the rebuilt index was
  // stored.
  EXPECT_NE(run.Err.find("its index is damaged"), std::string::npos) << run.Err;
  const TRun again = RunTool({"search", "--cache-dir", cache, "marmalade", QString::fromStdString(Other)});
  EXPECT_EQ(again.Err, "") << "built again whole";
}

// A key frame that is no picture, after the text: the index holds the text
// all the same, and index says what check says of the frame (exit 1).
TEST_F(TextToolTest, IndexNamesADamagedRecordingsProblemAsCheckDoes) {
  const QString cache = Cache("damaged");
  const std::string damaged = (Folder / "damaged.tvr").string();
  fs::copy_file(Other, damaged, fs::copy_options::overwrite_existing);
  // Taken before anything is appended, so it is the offset at which the bad record will start and
  // the byte that the message has to name.
  const int64_t at = int64_t(fs::file_size(damaged));
  {
    TTvrWriter w;
    // The zeros are properly compressed, so unpacking succeeds and the fault shows only when the
    // result is read as a picture. The writer is used for this one record, whose bytes can then
    // follow the existing file directly.
    w.AddRaw(rkKeyFrame, 40, ZlibCompress(std::vector<uint8_t>(100000, 0)));
    std::ofstream out(damaged, std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(w.Bytes().data()), std::streamsize(w.Bytes().size()));
  }
  const TRun run = RunTool({"index", "--cache-dir", cache, QString::fromStdString(damaged)});
  EXPECT_EQ(run.ExitCode, 1) << run.Err;
  EXPECT_NE(run.Out.find(damaged + ": "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("; damaged: 1 problem; problem at byte " + std::to_string(at) + ": frame "), std::string::npos)
      << run.Out;
  EXPECT_NE(run.Out.find(": the image is no picture that can be shown (BMP: not a BMP file"), std::string::npos)
      << run.Out;
  const TRun again = RunTool({"index", "--cache-dir", cache, QString::fromStdString(damaged)});
  // This run reads no frames again. The problem and the exit status have to come from what the
  // first run stored.
  EXPECT_EQ(again.ExitCode, 1) << "from the index as from the reading: " << again.Out;
  const TRun found = RunTool({"search", "--cache-dir", cache, "marmalade", QString::fromStdString(damaged)});
  EXPECT_EQ(Lines(found.Out), std::vector<std::string>{damaged + ":00:00.700: marmalade"});
}

// Thousands of lines on the screen at once: MP4's timed text shows one
// sample at a time, so each holds only the lines that appeared last, and the
// file grows with the lines, not with their square.
TEST_F(TextToolTest, ManyLinesAtOnceKeepMp4SubtitleSamplesSmall) {
  const QString cache = Cache("crowd");
  constexpr int kLines = 3000;
  // Writes the index directly, without OCR, under the session's real identity and the languages
  // the tool looks for. The export then takes it as current and uses these lines instead of
  // reading the recording.
  text::TIndexStore(cache.toStdString())
      .BuildFrom(text::IdentifyRecording(Session), "eng+kor", [](const text::TIndexStore::TLineSink& sink) {
        text::TReadStats stats;
        for (int i = 0; i < kLines; ++i) {
          text::TTextLine line;
          // Line i appears at i ms and all of them last until 4000 ms, so the screen gains a line
          // each millisecond and holds 3000 at the end.
          line.StartMs = i;
          line.EndMs = 4000;
          line.Text = "line " + std::to_string(i) + " of a crowded screen of text";
          sink(line);
          ++stats.Lines;
        }
        stats.DurationMs = 4000;
        return stats;
      });
  const QString out = Q(Folder / "crowd.mp4");
  const TRun made = RunTool(
      {"export", QString::fromStdString(Session), out, "--subtitles", "--no-voice", "--cache-dir", cache, "-y"});
  ASSERT_EQ(made.ExitCode, 0) << made.Err;
  // The square: about 3,000 samples of 1,500 lines, over 100 MB.
  EXPECT_LT(fs::file_size(out.toStdString()), uintmax_t(16) << 20);
  const TRun cues = RunProgram("ffmpeg", {"-v", "error", "-i", out, "-map", "0:s:0", "-f", "srt", "-"});
  const std::vector<std::string> lines = Lines(cues.Out);
  size_t run = 0, longest = 0;
  for (const std::string& line : lines) {
    // The first line of a cue comes after FFmpeg's font tag.
    run = line.find(" of a crowded screen") != std::string::npos ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // An exact match, not an upper limit: a cue is filled up to 32 lines. The check after it shows
  // that the oldest lines give way, since the very last one is still there.
  EXPECT_EQ(longest, 32u);
  EXPECT_NE(cues.Out.find("line 2999 of a crowded screen"), std::string::npos);
}

}  // namespace
}  // namespace tvr::test
