// The index of a recording's text: what a search finds and when, patterns
// taken literally, and the cache's databases never trusted blindly.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "text/IndexJobs.h"
#include "text/OcrEngine.h"
#include "text/IndexStore.h"
#include "text/TextScenes.h"

namespace tvr::text {
namespace {

namespace fs = std::filesystem;

// Renders recordings of known text, reads them with a real OCR engine into SQLite indexes, and
// checks what searches, later openings and repeated builds give back. The suite setup paints a
// long session and a one-line recording once and loads one engine that the tests share. From there
// a test either calls Build on a store with that engine, or goes through IndexRecordings, which
// first decides whether an index on disk can still be used. OpenCurrent is the other way in: it
// returns an index only if it fits the recording's identity and the languages, and otherwise gives
// a reason. Tests that store an index do so in cache folders named after themselves, so none finds
// another's work.
class TextIndexTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps two runs of the test program at the same time out of each other's
    // folder, which the teardown deletes whole.
    Folder = fs::temp_directory_path() / ("text-index-" + std::to_string(getpid()));
    fs::create_directories(Folder / "rec");
    auto rec = test::SessionRecording();
    Times = test::MakeSession(rec);
    // The bytes are kept beside the saved file because the damage and growth tests write prefixes
    // of them to files of their own.
    Session = rec.Bytes();
    File = (Folder / "rec" / "session.tvr").string();
    rec.Save(File);
    Engine = std::make_unique<TOcrEngine>("eng+kor");
    // One line, for the tests that index again and again.
    auto tiny = test::TTextRecording(160, 24, QColor(250, 250, 250), QColor(20, 20, 20));
    tiny.Show({{"zephyrine", 8, 16}}, 1000);
    Tiny = (Folder / "rec" / "tiny.tvr").string();
    tiny.Save(Tiny);
  }
  static void TearDownTestSuite() {
    // Released here, not left to the destruction of statics at exit, when libraries the engine
    // uses may already be taking themselves down.
    Engine.reset();
    fs::remove_all(Folder);
  }
  // A fresh cache folder for one test.
  fs::path Cache(const std::string& name) const { return Folder / ("cache-" + name); }

  // Reads the file and stores the result without first asking whether a current index exists, so a
  // caller can count on a build taking place. The identity is taken anew on each call, since some
  // tests rewrite the file between builds.
  static std::unique_ptr<TTextIndex> Build(const TIndexStore& store, const std::string& file) {
    return store.Build(file, IdentifyRecording(file), "eng+kor", *Engine, {});
  }

  static inline fs::path Folder;
  static inline std::string File;
  static inline std::string Tiny;
  static inline std::vector<uint8_t> Session;
  static inline test::TSessionTimes Times;
  static inline std::unique_ptr<TOcrEngine> Engine;
};

TEST_F(TextIndexTest, FindsWordsWhateverTheCaseSpacingAndTokenAtTheirMoment) {
  const TIndexStore store(Cache("find"));
  ASSERT_NE(Build(store, File), nullptr);
  // Opened anew from the cache instead of using what Build returned, so the searches below also
  // prove that the lines reached the disk.
  const auto index = store.OpenCurrent(IdentifyRecording(File), "eng+kor");
  ASSERT_NE(index, nullptr);
  struct TCase {
    const char* Pattern;
    int64_t From, To;  // the moment a hit must have appeared in; From < 0: no hit
  };
  // The times are ranges because a line is matched as it grows. The command is typed from 1500 ms
  // at 60 ms a letter: "echo zephyrine" is whole with its 14th letter at 1500 + 13 * 60 = 2280 ms,
  // the full line with its 21st at 2700 ms. Either start lies between WordShown (2280) and
  // SecondScreen (6260).
  const TCase cases[] = {
      {"zephyrine", Times.WordShown, Times.SecondScreen},
      {"ZEPHYRINE Quokka", Times.WordShown, Times.SecondScreen},
      {"zeph", Times.WordShown, Times.SecondScreen},  // inside a word
      {"invoice_2291_final", Times.SecondScreen, Times.Cleared},
      {"2291", Times.SecondScreen, Times.Cleared},  // inside a path
      {"final.txt", Times.SecondScreen, Times.Cleared},
      {"quick brown", Times.SecondScreen, Times.Cleared},  // drawn with wide letter spacing
      {"quick   brown", Times.SecondScreen, Times.Cleared},
      {"바다거북이", Times.KoreanShown, Times.SecondScreen},  // and "바 다 거 북 이" after
      {"헤엄", Times.KoreanShown, Times.SecondScreen},        // two syllables
      {"북", Times.KoreanShown, Times.SecondScreen},
      {"xylophonic", -1, 0},  // never shown
      {"zephyrine quokka cost", -1, 0},
      {"zephyrinequokka", -1, 0},  // words stay apart
      {"brown quick", -1, 0},
  };
  for (const TCase& c : cases) {
    const std::vector<TTextLine> hits = index->Search(c.Pattern);
    if (c.From < 0) {
      // The message reads the front hit, which exists just when the expectation fails; gtest
      // evaluates the streamed text only then.
      EXPECT_TRUE(hits.empty()) << c.Pattern << ": " << hits.front().Text;
      continue;
    }
    ASSERT_FALSE(hits.empty()) << c.Pattern;
    EXPECT_GE(hits.front().StartMs, c.From) << c.Pattern;
    EXPECT_LT(hits.front().StartMs, c.To) << c.Pattern;
    EXPECT_GT(hits.front().EndMs, hits.front().StartMs) << c.Pattern;
  }
  // One hit for the line shown at 4760 ms and one for the letter-spaced form that the key frame
  // brings at 6260 ms. Their texts differ in spacing but match the same pattern.
  EXPECT_EQ(index->Search("바다거북이").size(), 2u);
}

TEST_F(TextIndexTest, QuerySyntaxInAPatternIsSearchedLiterally) {
  const TIndexStore store(Cache("literal"));
  const auto index = Build(store, File);
  ASSERT_NE(index, nullptr);
  struct TCase {
    const char* Pattern;
    bool Found;
  };
  // The patterns marked true stand on the second screen as "cost-plus * rate", punctuation
  // included. The others hold words that are on screen too, such as cost, but joined by operators
  // or quotes that were never drawn, so they would only hit if the pattern were run as query
  // syntax.
  const TCase cases[] = {
      {"cost-plus", true},
      {"-plus", true},
      {"plus *", true},
      {"* rate", true},
      {"cost NOT plus", false},
      {"cost OR zephyrine", false},
      {"NEAR(cost plus)", false},
      {"\"cost", false},
      {"cost\"", false},
      {"c*", false},
      {"'; DROP TABLE line; --", false},
      {"%", false},
      {"_", false},
      {"\\", false},
      {"^cost", false},
      {"{form}: cost", false},
  };
  for (const TCase& c : cases) {
    std::vector<TTextLine> hits;
    // A pattern passed through as syntax could also fail as a malformed query, for instance on the
    // unpaired quote, so throwing is checked apart from finding nothing.
    ASSERT_NO_THROW(hits = index->Search(c.Pattern)) << c.Pattern;
    EXPECT_EQ(!hits.empty(), c.Found) << c.Pattern;
  }
  EXPECT_FALSE(index->Search("zephyrine").empty());  // the table is still there
}

TEST_F(TextIndexTest, ADatabaseThatCannotBeTrustedIsBuiltAgain) {
  const fs::path cache = Cache("bad");
  const TIndexStore store(cache);
  const TRecordingIdentity id = IdentifyRecording(Tiny);
  // Opening creates the database when there is none, which the case of another program's file
  // relies on: its cache folder is empty at that point. The ASSERT leaves only this lambda, not
  // the test.
  auto sql = [&](const char* statement) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(store.PathOf(id).c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), SQLITE_OK) << statement;
    sqlite3_close(db);
  };
  auto garbage = [&]() {
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the permissions change or anything opens the file.
    std::ofstream(store.PathOf(id), std::ios::binary | std::ios::trunc) << std::string(5000, 'x');
  };
  struct TCase {
    const char* Name;
    std::function<void()> Spoil;
    const char* Why;
  };
  const TCase cases[] = {
      {"not a database", garbage, "damaged"},
      {"read-only and not a database",
       [&] {
         garbage();
         // Write permission goes after the content is in place. Removing or replacing a file
         // depends on its folder's permissions, so the rebuild and the next round's remove_all can
         // still get rid of it.
         fs::permissions(store.PathOf(id), fs::perms::owner_read | fs::perms::group_read);
       },
       "damaged"},
      {"cut short",
       [&] {
         ASSERT_NE(Build(store, Tiny), nullptr);
         // Half the file keeps the header at its start, so unlike the garbage case this still
         // looks like a database until its size or pages are examined.
         fs::resize_file(store.PathOf(id), fs::file_size(store.PathOf(id)) / 2);
       },
       "damaged"},
      {"another program's", [&] { sql("PRAGMA application_id=7; CREATE TABLE t(x)"); }, "not a text index"},
      {"an older version",
       [&] {
         ASSERT_NE(Build(store, Tiny), nullptr);
         sql("PRAGMA user_version=0");
       },
       "an index of another version"},
      {"left unfinished",
       [&] {
         ASSERT_NE(Build(store, Tiny), nullptr);
         sql("DELETE FROM meta WHERE key='complete'");
       },
       "left unfinished"},
      {"of other languages",
       [&] {
         ASSERT_NE(Build(store, Tiny), nullptr);
         sql("UPDATE meta SET value='eng' WHERE key='languages'");
       },
       "read in other languages"},
  };
  // Each round starts from an empty folder, because some Spoil functions build an index first and
  // others create the file themselves. The refusal is checked twice, by OpenCurrent directly and
  // then through the job's Rejected, so the first look has to leave the spoilt file where it is.
  // After the job the same path must open and answer a search.
  for (const TCase& c : cases) {
    fs::remove_all(cache);
    fs::create_directories(cache);
    c.Spoil();
    std::string why;
    EXPECT_EQ(store.OpenCurrent(id, "eng+kor", &why), nullptr) << c.Name;
    EXPECT_EQ(why, c.Why) << c.Name;
    TJobOptions options;
    options.CacheFolder = cache;
    const auto results = IndexRecordings({Tiny}, options, {});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].Error.empty()) << c.Name << ": " << results[0].Error;
    EXPECT_TRUE(results[0].Built) << c.Name;
    EXPECT_EQ(results[0].Rejected, c.Why) << c.Name;
    const auto index = store.OpenCurrent(id, "eng+kor");
    ASSERT_NE(index, nullptr) << c.Name;
    EXPECT_FALSE(index->Search("zephyrine").empty()) << c.Name;
    // Nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1) << c.Name;
  }
}

TEST_F(TextIndexTest, AnIndexThatCannotBeStoredIsKeptInMemory) {
  // A file where the cache folder should be.
  const fs::path blocked = Cache("blocked");
  // With a plain file as its parent, the folder "text" cannot be created by any user. Taking away
  // write permission instead would not stop a run as root.
  std::ofstream(blocked) << "not a folder";
  TJobOptions options;
  options.CacheFolder = blocked / "text";
  options.KeepOpen = true;
  const auto results = IndexRecordings({Tiny}, options, {});
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].Error.empty()) << results[0].Error;
  EXPECT_TRUE(results[0].Info.InMemory);
  EXPECT_NE(results[0].Info.Note.find("kept in memory"), std::string::npos);
  ASSERT_NE(results[0].Index, nullptr);
  EXPECT_FALSE(results[0].Index->Search("zephyrine").empty());
}

TEST_F(TextIndexTest, AChangedRecordingIsIndexedAgain) {
  const fs::path cache = Cache("changed");
  const std::string file = (Folder / "changing.tvr").string();
  fs::copy_file(Tiny, file, fs::copy_options::overwrite_existing);
  TJobOptions options;
  options.CacheFolder = cache;
  // KeepOpen is off for the first two jobs, as only their Built flag matters: true for the empty
  // cache, false when the same unchanged file comes again.
  auto first = IndexRecordings({file}, options, {});
  ASSERT_TRUE(first[0].Built);
  EXPECT_FALSE(IndexRecordings({file}, options, {})[0].Built);  // up to date

  test::TTextRecording other = test::SessionRecording();
  other.Show({{"marmalade lighthouse", 8, 20}}, 1500);
  // Overwrites the same path with another picture size and text, so an index found by path alone
  // would still answer for zephyrine.
  other.Save(file);
  // The job hands back the index it built, open.
  options.KeepOpen = true;
  auto second = IndexRecordings({file}, options, {});
  ASSERT_TRUE(second[0].Error.empty()) << second[0].Error;
  EXPECT_TRUE(second[0].Built);
  const auto& index = second[0].Index;
  ASSERT_NE(index, nullptr);
  EXPECT_FALSE(index->Search("marmalade").empty());
  EXPECT_TRUE(index->Search("zephyrine").empty());

  // The same size and ends, touched again: the modification time tells.
  const auto stamp = fs::last_write_time(file);
  // The content is untouched, so the moved time is the only thing that can make the identity
  // differ from the one stored.
  fs::last_write_time(file, stamp + std::chrono::seconds(5));
  std::string why;
  EXPECT_EQ(TIndexStore(cache).OpenCurrent(IdentifyRecording(file), "eng+kor", &why), nullptr);
  EXPECT_EQ(why, "the recording changed");
}

TEST_F(TextIndexTest, ADamagedRecordingIsIndexedUpToTheDamage) {
  // Cut inside the key frame of the second screen.
  const std::string file = (Folder / "damaged.tvr").string();
  const std::vector<uint8_t> bytes(Session.begin(), Session.begin() + static_cast<long>(Session.size() * 9 / 10));
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  const TIndexStore store(Cache("damaged"));
  TReadStats stats;
  const auto index = store.Build(file, IdentifyRecording(file), "eng+kor", *Engine, {}, &stats);
  ASSERT_NE(index, nullptr);
  EXPECT_FALSE(index->Info().Damage.empty());
  // The whole session lasts 8760 ms. A duration below that shows that the index records how far
  // the reading got, not the length of the undamaged session.
  EXPECT_LT(index->Info().DurationMs, Times.End);
  EXPECT_FALSE(index->Search("zephyrine").empty());
  EXPECT_FALSE(index->Search("바다거북이").empty());
  // And its facts are kept for the next look.
  const auto again = store.OpenCurrent(IdentifyRecording(file), "eng+kor");
  ASSERT_NE(again, nullptr);
  // The damage text comes back from the database here, so a later opening can report it without
  // reading the recording again.
  EXPECT_EQ(again->Info().Damage, index->Info().Damage);
}

TEST_F(TextIndexTest, AGrowingRecordingIsExtendedNotReadAgain) {
  // Indexed while it was being written (its last record cut short), then
  // again once it is whole: what was read before is not read again, and the
  // index is the one a first reading of the whole gives.
  const std::string file = (Folder / "growing.tvr").string();
  // Opening for output truncates, so each call replaces the file with a prefix of the session. The
  // longer prefix begins with the same bytes as the shorter one, which is what makes earlier
  // readings reusable.
  auto write = [&](size_t size) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(Session.data()), static_cast<long>(size));
  };
  const fs::path cache = Cache("growing");
  const TIndexStore store(cache);
  write(Session.size() * 6 / 10);
  TReadStats early;
  store.Build(file, IdentifyRecording(file), "eng+kor", *Engine, {}, &early);
  // Had the first part given nothing to read, the comparisons of recalled bands below would hold
  // without proving anything.
  ASSERT_GT(early.BandsRead, 0);

  write(Session.size());
  TReadStats grown;
  const auto extended = store.Build(file, IdentifyRecording(file), "eng+kor", *Engine, {}, &grown);
  TReadStats whole;
  // Reads the identical bytes from another path into another cache, so there is nothing to recall
  // and its count is that of a full reading.
  const auto fresh =
      TIndexStore(Cache("growing-whole")).Build(File, IdentifyRecording(File), "eng+kor", *Engine, {}, &whole);
  // If the part took 10 bands and the whole takes 16, the extension must recall at least 10, read
  // at most 6, and come to 16 in total. The sum makes sure that no band is skipped or counted
  // twice.
  EXPECT_GE(grown.BandsRecalled, early.BandsRead);
  EXPECT_EQ(grown.BandsRead + grown.BandsRecalled, whole.BandsRead);
  EXPECT_LE(grown.BandsRead, whole.BandsRead - early.BandsRead);

  // Compared line by line in order, so the merged index must also sort like the fresh one. A line
  // on screen at the cut must come out with a single span, not split in two where the first
  // reading ended.
  const auto lines = extended->Lines(), expected = fresh->Lines();
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].Text, expected[i].Text);
    EXPECT_EQ(lines[i].StartMs, expected[i].StartMs) << lines[i].Text;
    EXPECT_EQ(lines[i].EndMs, expected[i].EndMs) << lines[i].Text;
    EXPECT_EQ(lines[i].Box.Y, expected[i].Box.Y) << lines[i].Text;
  }
  // The index of the part is gone with it; the whole one is found.
  int indexes = 0;
  for (const auto& entry : fs::directory_iterator(cache)) indexes += entry.path().extension() == ".db";
  EXPECT_EQ(indexes, 1);
  EXPECT_NE(store.OpenCurrent(IdentifyRecording(file), "eng+kor"), nullptr);

  // Asked to read everything again, it does.
  TReadStats again;
  // The final argument turns recall off although a complete index of this very file is in the
  // store.
  store.Build(file, IdentifyRecording(file), "eng+kor", *Engine, {}, &again, false);
  EXPECT_EQ(again.BandsRecalled, 0);
  EXPECT_EQ(again.BandsRead, whole.BandsRead);
}

TEST_F(TextIndexTest, AReadingStoppedHalfWayIsNotTrustedButRecalled) {
  // A player closed while it read: a line that stays, words that each hold
  // a while below it, and a cursor blinking under them.
  test::TTextRecording rec(320, 64, QColor(250, 250, 250), QColor(20, 20, 20));
  const char* words[] = {"amberjack", "bristlecone", "cormorant", "driftwood", "eelgrass", "foxglove", "gannet"};
  // 140 pictures of 60 ms make 8400 ms. i / 20 runs from 0 to 6, so each of the seven words stays
  // for 20 pictures, or 1200 ms, while the underscore comes and goes with every picture.
  for (int i = 0; i < 140; ++i) {
    rec.Show({{"quillwort meadow", 8, 16}, {words[i / 20], 8, 36}, {i % 2 ? "_" : "", 8, 58}}, 60);
  }
  const std::string file = (Folder / "stopped.tvr").string();
  rec.Save(file);
  const TIndexStore store(Cache("stopped"));
  TReadOptions stopping;
  // Returning false asks the reader to stop, here at the first report of 0.3 or more.
  stopping.Progress = [](double fraction, int64_t) { return fraction < 0.3; };
  TReadStats stopped;
  store.Build(file, IdentifyRecording(file), "eng+kor", *Engine, stopping, &stopped);
  ASSERT_TRUE(stopped.Stopped);
  // At least two bands are needed, since the check after resuming allows one to be missing: with
  // exactly two read, one must still be recalled.
  ASSERT_GT(stopped.BandsRead, 1);
  std::string why;
  EXPECT_EQ(store.OpenCurrent(IdentifyRecording(file), "eng+kor", &why), nullptr);
  // The partial index stays on disk under the recording's identity. OpenCurrent refuses it, yet
  // the next Build takes its bands from it.
  EXPECT_EQ(why, "left unfinished");

  TReadStats resumed;
  const auto index = store.Build(file, IdentifyRecording(file), "eng+kor", *Engine, {}, &resumed);
  TReadStats whole;
  TIndexStore(Cache("stopped-whole")).Build(file, IdentifyRecording(file), "eng+kor", *Engine, {}, &whole);
  EXPECT_GE(resumed.BandsRecalled, stopped.BandsRead - 1);
  EXPECT_EQ(resumed.BandsRead + resumed.BandsRecalled, whole.BandsRead);
  EXPECT_NE(store.OpenCurrent(IdentifyRecording(file), "eng+kor"), nullptr);
  // gannet is the last word shown, well past the stop, and amberjack the first, so the resumed
  // index must hold both the recalled and the newly read part.
  EXPECT_FALSE(index->Search("gannet").empty());
  EXPECT_FALSE(index->Search("amberjack").empty());
}

TEST_F(TextIndexTest, MissingLanguageDataNamesThePackage) {
  try {
    TOcrEngine engine("eng+xyz");
    // Reached only when the constructor does not throw. FAIL records the failure and returns; it
    // is not caught by the handler below.
    FAIL() << "an engine without its language data";
  } catch (const EOcrError& e) {
    EXPECT_NE(std::string(e.what()).find("tesseract-ocr-xyz"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace tvr::text
