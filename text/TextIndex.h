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
  using std::runtime_error::runtime_error;
};

// $XDG_CACHE_HOME/tevrin-player/text, or ~/.cache/tevrin-player/text.
std::filesystem::path DefaultCacheFolder();

struct TIndexInfo {
  int64_t DurationMs = 0;
  int64_t Lines = 0;
  std::string Damage;  // where the recording's walk stopped early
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

  // Lines whose text holds pattern, whatever the case and spacing, by time.
  // Every character of pattern is taken literally.
  std::vector<TTextLine> Search(const std::string& pattern) const;
  // Every line, by time.
  std::vector<TTextLine> Lines() const;
  const TIndexInfo& Info() const { return FInfo; }

 private:
  std::vector<TTextLine> Query(const std::string& sql, const std::string& argument) const;

  TSqlite FDb;
  TIndexInfo FInfo;
};

class TIndexStore {
 public:
  explicit TIndexStore(std::filesystem::path folder) : FFolder(std::move(folder)) {}

  // The index of the recording when one is there and may be trusted; null
  // otherwise, with why in *why (empty when there simply is none).
  std::unique_ptr<TTextIndex> OpenCurrent(const TRecordingIdentity& id, const std::string& languages,
                                          std::string* why = nullptr) const;
  // Reads the recording and stores its lines; a read stopped by its
  // Progress is stored as unfinished (never trusted, but what it read is
  // recalled by the next build). The readings of an earlier
  // index of the same recording (before it grew) are recalled rather than
  // read again, unless recall is false, and that index is removed once this
  // one replaces it.
  // Throws what the reader throws.
  std::unique_ptr<TTextIndex> Build(const std::string& fileName, const TRecordingIdentity& id,
                                    const std::string& languages, TOcrEngine& engine, const TReadOptions& options,
                                    TReadStats* stats = nullptr, bool recall = true) const;

  // The same from any source of lines: read calls the sink once a line, in
  // time order, and returns what it read.
  using TLineSink = std::function<void(const TTextLine&)>;
  std::unique_ptr<TTextIndex> BuildFrom(const TRecordingIdentity& id, const std::string& languages,
                                        const std::function<TReadStats(const TLineSink&)>& read) const;

  std::filesystem::path PathOf(const TRecordingIdentity& id) const { return FFolder / (id.Key() + ".db"); }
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

  std::filesystem::path FFolder;
};

}  // namespace tvr::text
