#pragma once
// The text index of recordings: one SQLite database a recording, with a
// full-text table (FTS5, trigrams over the search form of each line), in a
// cache folder. An index is trusted only when it is sound, ours, of this
// version, of the recording as it is now and of the languages asked for;
// anything else is built again, into a temporary file renamed over the old
// one, so two processes building at once leave one whole database. Where
// the folder cannot be written the index is kept in memory.

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/RecordingIdentity.h"
#include "text/ScreenTextReader.h"
#include "text/TextLine.h"

namespace tvr::text {

class ETextIndexError : public std::runtime_error {
 public:
  explicit ETextIndexError(const std::string& what, int code = 0) : std::runtime_error(what), Code(code) {}
  // The database's pages are damaged: only then is an index built again.
  // A query that runs out of memory or is stopped says nothing of the index.
  bool Damaged() const;
  // The cache's file could not be written (a full or read-only disk).
  bool Unwritable() const;
  // SQLite's extended result code, 0 when the error is not SQLite's.
  const int Code;
};

// $XDG_CACHE_HOME/tevrin-player/text, or ~/.cache/tevrin-player/text.
std::filesystem::path DefaultCacheFolder();

struct TIndexInfo {
  int64_t DurationMs = 0;
  int64_t Lines = 0;
  std::string Damage;        // where the recording's walk stopped early
  int64_t Problems = 0;      // frames that failed, and the walk's stop
  std::string FirstProblem;  // "problem at byte N: ...", as check says it
  std::string Languages;
  bool InMemory = false;
  std::string Note;  // why it was built again or kept in memory
};

struct TSqliteClose {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using TSqlite = std::unique_ptr<sqlite3, TSqliteClose>;

class TTextIndex {
 public:
  TTextIndex(TSqlite db, TIndexInfo info) : FDb(std::move(db)), FInfo(std::move(info)) {}

  using TRowSink = std::function<void(const TTextLine&)>;
  // Lines whose text holds pattern, whatever the case and spacing, by time.
  // Every character of pattern is taken literally. The time is linear in the
  // pattern's length: the full-text table is asked for its first
  // kFtsPatternChars characters only and the rest is checked line by line.
  std::vector<TTextLine> Search(const std::string& pattern) const;
  // The same, a row at a time: an index of any size costs one row.
  void Search(const std::string& pattern, const TRowSink& sink) const;
  // Every line, by time.
  std::vector<TTextLine> Lines() const;
  void Lines(const TRowSink& sink) const;
  const TIndexInfo& Info() const { return FInfo; }

  static constexpr size_t kFtsPatternChars = 64;

 private:
  void Query(const std::string& sql, const std::vector<std::string>& arguments, const TRowSink& sink) const;

  TSqlite FDb;
  TIndexInfo FInfo;
};

class TIndexStore {
 public:
  explicit TIndexStore(std::filesystem::path folder) : FFolder(std::move(folder)) {}

  // The index of the recording when one is there and may be trusted; null
  // otherwise, with why in *why (empty when there simply is none). What is
  // not a plain file (a pipe, a device, a folder) is never opened: opening
  // a pipe would wait for a writer for ever.
  std::unique_ptr<TTextIndex> OpenCurrent(const TRecordingIdentity& id, const std::string& languages,
                                          std::string* why = nullptr) const;
  // Reads the recording and stores its lines; a read stopped by its
  // Progress is stored as unfinished (never trusted, but what it read is
  // recalled by the next build). The readings of an earlier
  // index of the same recording (before it grew) are recalled rather than
  // read again, unless recall is false, and that index is removed once this
  // one replaces it.
  // Throws what the reader throws. When the cache cannot be written (a
  // full disk) the recording is read again into an index in memory, and
  // Info().Note says so; options.Stored hears each line once all the same.
  std::unique_ptr<TTextIndex> Build(const std::string& fileName, const TRecordingIdentity& id,
                                    const std::string& languages, TOcrEngine& engine, const TReadOptions& options,
                                    TReadStats* stats = nullptr, bool recall = true) const;

  // The same from any source of lines: read calls the sink once a line, in
  // time order, and returns what it read.
  using TLineSink = std::function<void(const TTextLine&)>;
  std::unique_ptr<TTextIndex> BuildFrom(const TRecordingIdentity& id, const std::string& languages,
                                        const std::function<TReadStats(const TLineSink&)>& read) const;

  std::filesystem::path PathOf(const TRecordingIdentity& id) const { return FFolder / (id.Key() + ".db"); }
  // Removes the temporary databases of builds that could not clean up
  // (SIGKILL, a power cut) once they are a day old, as every other writer's
  // (core/TempRegistry.h); also those of the older naming, NAME.db.tmp-PID-N.
  void SweepStaleTemps() const;
  const std::filesystem::path& Folder() const { return FFolder; }

 private:
  struct TSinks {
    TLineSink Line;
    std::function<void(uint64_t key, const std::vector<TOcrLine>& lines)> Reading;
  };
  // signature: how the readings stored were made (empty: none are stored).
  std::unique_ptr<TTextIndex> BuildWith(const TRecordingIdentity& id, const std::string& languages,
                                        const std::string& signature,
                                        const std::function<TReadStats(const TSinks&)>& read) const;
  // Makes the tables in db, empty, and stores what read hands the sinks.
  static void Fill(sqlite3* db, const TRecordingIdentity& id, const std::string& languages,
                   const std::string& signature, const std::function<TReadStats(const TSinks&)>& read,
                   TIndexInfo& info);

  std::filesystem::path FFolder;
};

}  // namespace tvr::text
