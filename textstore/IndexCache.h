#pragma once
// The cache folder of text indexes, one database a recording named by its
// identity. An index is trusted only when it is sound, ours, of this
// version, of the recording as it is now and of the languages asked for;
// anything else is written again, into a temporary file renamed over the
// old one, so two processes writing at once leave one whole database. Where
// the folder cannot be written the index is kept in memory.
// What is written (the lines read off the screen, and each crop's reading
// kept to be recalled) is the caller's: the OCR side writes through Write.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "textstore/RecordingIdentity.h"
#include "textstore/TextIndex.h"

namespace tvr::text {

// $XDG_CACHE_HOME/tevrin-player/text, or ~/.cache/tevrin-player/text.
std::filesystem::path DefaultCacheFolder();

// What a writer read, kept with its lines.
struct TIndexFacts {
  int64_t DurationMs = 0;
  int64_t Lines = 0;
  std::string Damage;
  int64_t Problems = 0;
  std::string FirstProblem;
  bool Stopped = false;  // an unfinished index: never trusted, its readings recalled
};

// Where a writer puts its rows.
struct TIndexRows {
  std::function<void(const TTextLine&)> Line;
  // A crop's reading, by its key, in the writer's own packing.
  std::function<void(uint64_t key, const std::string& packed)> Reading;
};

// The readings kept in an earlier index of the same recording (what it
// held before it grew, or the same bytes touched again), looked up one crop
// at a time so a long recording's readings are never all in memory.
class TStoredReadings {
 public:
  TStoredReadings(TSqlite db, std::filesystem::path path, bool superseded);
  ~TStoredReadings();
  // False when the crop was not read before.
  bool Recall(uint64_t key, std::string& packed);

 private:
  TSqlite FDb;
  sqlite3_stmt* FLookup = nullptr;  // finalised before FDb closes

 public:
  const std::filesystem::path Path;
  // The recording begins with all it held then: that index is of no more use.
  const bool Superseded;
};

class TIndexCache {
 public:
  explicit TIndexCache(std::filesystem::path folder) : FFolder(std::move(folder)) {}

  // The index of the recording when one is there and may be trusted; null
  // otherwise, with why in *why (empty when there simply is none). What is
  // not a plain file (a pipe, a device, a folder) is never opened: opening
  // a pipe would wait for a writer for ever.
  std::unique_ptr<TTextIndex> OpenCurrent(const TRecordingIdentity& id, const std::string& languages,
                                          std::string* why = nullptr) const;

  // Makes the index of id: fill writes its rows and says what it read.
  // signature: how the readings stored were made (empty: none are stored).
  // Throws what fill throws. When the cache cannot be written (a full disk)
  // fill runs again into an index in memory, and Info().Note says so.
  std::unique_ptr<TTextIndex> Write(const TRecordingIdentity& id, const std::string& languages,
                                    const std::string& signature,
                                    const std::function<TIndexFacts(const TIndexRows&)>& fill) const;

  // The newest sound index of this recording's earlier bytes (found by the
  // head of the file, which growing leaves alone) made in the same
  // languages and the same way; null when there is none.
  std::unique_ptr<TStoredReadings> FindEarlier(const std::string& fileName, const TRecordingIdentity& id,
                                               const std::string& languages, const std::string& signature) const;

  std::filesystem::path PathOf(const TRecordingIdentity& id) const { return FFolder / (id.Key() + ".db"); }
  // Removes the temporary databases of writes that could not clean up
  // (SIGKILL, a power cut) once they are a day old, as every other writer's
  // (core/TempRegistry.h); also those of the older naming, NAME.db.tmp-PID-N.
  void SweepStaleTemps() const;
  const std::filesystem::path& Folder() const { return FFolder; }

 private:
  // Makes the tables in db, empty, and stores what fill hands the rows.
  static void Fill(sqlite3* db, const TRecordingIdentity& id, const std::string& languages,
                   const std::string& signature, const std::function<TIndexFacts(const TIndexRows&)>& fill,
                   TIndexInfo& info);

  std::filesystem::path FFolder;
};

}  // namespace tvr::text
