#include "textstore/IndexCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>
#include <vector>

#include "core/TempRegistry.h"
#include "textstore/IndexDb.h"
#include "textstore/SearchText.h"
#include "textstore/SlipForm.h"

namespace tvr::text {

using namespace db;

namespace {

// A temporary database beside target, named and guarded as every other
// writer's temporary file: a signal removes it, a later run sweeps it.
struct TTempDatabase {
  std::string Path;
  std::optional<TTempGuard> Guard;
};

std::unique_ptr<TTempDatabase> MakeTempDatabase(const std::filesystem::path& target) {
  std::string pattern = (target.parent_path() / TempNamePattern(target.filename().string())).string();
  auto temp = std::make_unique<TTempDatabase>();
  // No signal between making the file and guarding it.
  const TSignalsHeld held;
  const int handle = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (handle < 0) {
    throw ETextIndexError("text index " + target.parent_path().string() + ": " + std::strerror(errno), SQLITE_CANTOPEN);
  }
  // As any new file: readable by all, less what the umask takes.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(handle, 0644 & ~mask);
  ::close(handle);  // an empty file is an empty database
  temp->Path = pattern;
  temp->Guard.emplace(temp->Path, false);
  return temp;
}

// NAME.db.tmp-PID-N, the temporary names before they followed the rule.
bool IsOldTempName(const std::string& name) {
  const size_t at = name.find(".db.tmp-");
  if (at == std::string::npos || at == 0) return false;
  const std::string tail = name.substr(at + 8);
  const size_t dash = tail.find('-');
  if (dash == std::string::npos || dash == 0 || dash + 1 == tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (i != dash && (tail[i] < '0' || tail[i] > '9')) return false;
  }
  return true;
}

// Whether path names a plain file (links followed); false when it is not
// there, with *exists saying whether anything of that name is.
bool IsPlainFile(const std::filesystem::path& path, bool* exists) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    *exists = errno != ENOENT && errno != ENOTDIR;
    return false;
  }
  *exists = true;
  return S_ISREG(info.st_mode);
}

}  // namespace

TStoredReadings::TStoredReadings(TSqlite db, std::filesystem::path path, bool superseded)
    : FDb(std::move(db)), Path(std::move(path)), Superseded(superseded) {
  if (sqlite3_prepare_v2(FDb.get(), "SELECT lines FROM reading WHERE key = ?1", -1, &FLookup, nullptr) != SQLITE_OK)
    Fail(FDb.get());
}

TStoredReadings::~TStoredReadings() { sqlite3_finalize(FLookup); }

bool TStoredReadings::Recall(uint64_t key, std::string& packed) {
  sqlite3_bind_int64(FLookup, 1, static_cast<sqlite3_int64>(key));
  bool found = false;
  if (sqlite3_step(FLookup) == SQLITE_ROW) {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(FLookup, 0));
    packed.assign(data ? data : "", static_cast<size_t>(sqlite3_column_bytes(FLookup, 0)));
    found = true;
  }
  sqlite3_reset(FLookup);
  return found;
}

std::unique_ptr<TStoredReadings> TIndexCache::FindEarlier(const std::string& fileName, const TRecordingIdentity& id,
                                                          const std::string& languages,
                                                          const std::string& signature) const {
  const std::string prefix = id.HeadPrefix();
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> candidates;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(FFolder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".db") && it->is_regular_file(error)) {
      candidates.emplace_back(it->last_write_time(error), it->path());
    }
  }
  std::sort(candidates.rbegin(), candidates.rend());
  // Recordings that begin alike (the same screen at the start) share the
  // prefix: the one this file grew from comes first, else the newest.
  std::unique_ptr<TStoredReadings> newest;
  for (const auto& [time, path] : candidates) {
    try {
      TSqlite db = Open(path.string(), SQLITE_OPEN_READONLY);
      if (PragmaInt(db.get(), "PRAGMA application_id") != kApplicationId ||
          PragmaInt(db.get(), "PRAGMA user_version") != kSchemaVersion) {
        continue;
      }
      const auto meta = Meta(db.get());
      // One left unfinished (a player closed while it read) still knows
      // what it read.
      if (Find(meta, "languages") != languages || Find(meta, "reading") != signature) {
        continue;
      }
      const int64_t size = std::atoll(Find(meta, "size").c_str());
      const uint64_t tail = std::strtoull(Find(meta, "tail").c_str(), nullptr, 10);
      const bool superseded = size <= id.Size && BeginsWith(fileName, size, tail);
      if (superseded) return std::make_unique<TStoredReadings>(std::move(db), path, true);
      if (!newest) newest = std::make_unique<TStoredReadings>(std::move(db), path, false);
    } catch (const ETextIndexError&) {
      // damaged or being replaced: the next one, or none
    }
  }
  return newest;
}

std::filesystem::path DefaultCacheFolder() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".cache";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / "tevrin-player" / "text";
}

void TIndexCache::SweepStaleTemps() const {
  tvr::SweepStaleTemps(FFolder.string());
  DIR* dir = ::opendir(FFolder.c_str());
  if (!dir) return;
  const int fd = ::dirfd(dir);
  const time_t dayAgo = ::time(nullptr) - 24 * 60 * 60;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsOldTempName(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_mtime <= dayAgo)
      ::unlinkat(fd, entry->d_name, 0);
  }
  ::closedir(dir);
}

std::unique_ptr<TTextIndex> TIndexCache::OpenCurrent(const TRecordingIdentity& id, const std::string& languages,
                                                     std::string* why) const {
  const std::filesystem::path path = PathOf(id);
  auto reject = [&](const std::string& reason) -> std::unique_ptr<TTextIndex> {
    if (why) *why = reason;
    return nullptr;
  };
  bool exists = false;
  if (!IsPlainFile(path, &exists)) return exists ? reject("not a plain file") : nullptr;
  try {
    TSqlite db = Open(path.string(), SQLITE_OPEN_READONLY);
    // Mapped, the pages a search reads cost no call each; the first 32 MiB
    // only, so a pass over a large index (text, a common word) does not
    // hold the whole file resident (a 1 M-line index: 190 MB mapped).
    Exec(db.get(), "PRAGMA mmap_size=33554432");
    if (PragmaInt(db.get(), "PRAGMA application_id") != kApplicationId) return reject("not a text index");
    if (PragmaInt(db.get(), "PRAGMA user_version") != kSchemaVersion) return reject("an index of another version");
    // The pages the header counts must all be there. A full check reads
    // every page (milliseconds an index, seconds over an archive, at every
    // search); damage inside a page shows when it is read, and the search
    // then builds the index again.
    std::error_code sizeError;
    const auto fileSize = std::filesystem::file_size(path, sizeError);
    if (sizeError || PragmaInt(db.get(), "PRAGMA page_count") * PragmaInt(db.get(), "PRAGMA page_size") !=
                         static_cast<int64_t>(fileSize)) {
      return reject("damaged");
    }
    const auto meta = Meta(db.get());
    if (Find(meta, "complete") != "1") return reject("left unfinished");
    // Indexes made before failed frames were counted would call a damaged
    // recording intact; their readings are recalled, so it costs little.
    if (std::none_of(meta.begin(), meta.end(), [](const auto& row) { return row.first == "problems"; }))
      return reject("made before damage was counted");
    if (Find(meta, "size") != std::to_string(id.Size) || Find(meta, "mtime_ns") != std::to_string(id.MtimeNs) ||
        Find(meta, "head_tail") != std::to_string(id.HeadTail)) {
      return reject("the recording changed");
    }
    if (Find(meta, "languages") != languages) return reject("read in other languages");
    // The full-text table must answer too.
    PragmaInt(db.get(), "SELECT count(*) FROM line_fts WHERE line_fts MATCH '\"abc\"'");
    TIndexInfo info;
    info.DurationMs = std::atoll(Find(meta, "duration_ms").c_str());
    info.Lines = std::atoll(Find(meta, "lines").c_str());
    info.Damage = Find(meta, "damage");
    info.Problems = std::atoll(Find(meta, "problems").c_str());
    info.FirstProblem = Find(meta, "first_problem");
    info.Languages = languages;
    return std::make_unique<TTextIndex>(std::move(db), std::move(info));
  } catch (const ETextIndexError&) {
    return reject("damaged");
  }
}

std::unique_ptr<TTextIndex> TIndexCache::Write(const TRecordingIdentity& id, const std::string& languages,
                                               const std::string& signature,
                                               const std::function<TIndexFacts(const TIndexRows&)>& fill) const {
  const std::filesystem::path target = PathOf(id);
  std::unique_ptr<TTempDatabase> temp;
  std::error_code ignored;
  TSqlite db;
  TIndexInfo info;
  info.Languages = languages;
  auto inMemory = [&](const std::string& why) {
    db.reset();
    temp.reset();
    info.InMemory = true;
    info.Note = "kept in memory: the cache could not be written (" + why + ")";
    db = Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  };
  try {
    std::error_code error;
    std::filesystem::create_directories(FFolder, error);
    if (error) {
      // A link to nowhere on the way is what the system calls "File exists".
      for (std::filesystem::path at = FFolder; !at.empty() && at != at.parent_path(); at = at.parent_path()) {
        std::error_code ignored;
        if (std::filesystem::is_symlink(at, ignored) && !std::filesystem::exists(at, ignored)) {
          throw ETextIndexError(at.string() + " is a symbolic link to nowhere");
        }
      }
      throw ETextIndexError(FFolder.string() + ": " + error.message());
    }
    SweepStaleTemps();
    temp = MakeTempDatabase(target);
    db = Open(temp->Path, SQLITE_OPEN_READWRITE);
    Exec(db.get(), "PRAGMA journal_mode=OFF");
  } catch (const std::exception& e) {
    if (temp) std::filesystem::remove(temp->Path, ignored);
    inMemory(e.what());
  }
  for (;;) {
    try {
      Fill(db.get(), id, languages, signature, fill, info);
      break;
    } catch (const ETextIndexError& e) {
      // A full disk stops the database, not the reading: read again into
      // memory. Nothing else is tried twice.
      const bool retry = temp && e.Unwritable();
      db.reset();
      if (temp) std::filesystem::remove(temp->Path, ignored);
      if (!retry) throw;
      inMemory(e.what());
    } catch (...) {
      db.reset();
      if (temp) std::filesystem::remove(temp->Path, ignored);
      throw;
    }
  }
  if (temp) {
    std::error_code error;
    std::filesystem::rename(temp->Path, target, error);
    if (error) {
      // The open handle keeps the file's content once its name is gone.
      info.InMemory = true;
      info.Note = "kept in memory: " + target.string() + ": " + error.message();
      std::filesystem::remove(temp->Path, error);
    }
  }
  return std::make_unique<TTextIndex>(std::move(db), std::move(info));
}

void TIndexCache::Fill(sqlite3* raw, const TRecordingIdentity& id, const std::string& languages,
                       const std::string& signature, const std::function<TIndexFacts(const TIndexRows&)>& fill,
                       TIndexInfo& info) {
  Exec(raw, "PRAGMA synchronous=OFF");
  Exec(raw, ("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str());
  Exec(raw, ("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
  Exec(raw, "BEGIN");
  Exec(raw, kSchema);
  TStatement insertLine(raw,
                        "INSERT INTO line(start_ms, end_ms, x, y, w, h, confidence, text, form) "
                        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  TStatement insertFts(raw, "INSERT INTO line_fts(rowid, form) VALUES(?1, ?2)");
  TStatement insertReading(raw, "INSERT OR IGNORE INTO reading(key, lines) VALUES(?1, ?2)");
  TIndexRows sinks;
  sinks.Reading = [&](uint64_t key, const std::string& packed) {
    sqlite3_stmt* s = insertReading.Get();
    sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(key));
    sqlite3_bind_blob(s, 2, packed.data(), static_cast<int>(packed.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) Fail(raw);
    sqlite3_reset(s);
  };
  sinks.Line = [&](const TTextLine& line) {
    const std::string form = SearchForm(line.Text);
    sqlite3_stmt* s = insertLine.Get();
    sqlite3_bind_int64(s, 1, line.StartMs);
    sqlite3_bind_int64(s, 2, line.EndMs);
    sqlite3_bind_int(s, 3, line.Box.X);
    sqlite3_bind_int(s, 4, line.Box.Y);
    sqlite3_bind_int(s, 5, line.Box.W);
    sqlite3_bind_int(s, 6, line.Box.H);
    sqlite3_bind_double(s, 7, line.Confidence);
    sqlite3_bind_text(s, 8, line.Text.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 9, form.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(s) != SQLITE_DONE) Fail(raw);
    sqlite3_reset(s);
    sqlite3_stmt* f = insertFts.Get();
    sqlite3_bind_int64(f, 1, sqlite3_last_insert_rowid(raw));
    const std::string slip = SlipForm(form);
    sqlite3_bind_text(f, 2, slip.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(f) != SQLITE_DONE) Fail(raw);
    sqlite3_reset(f);
  };
  const TIndexFacts stats = fill(sinks);
  info.DurationMs = stats.DurationMs;
  info.Lines = stats.Lines;
  info.Damage = stats.Damage;
  info.Problems = stats.Problems;
  info.FirstProblem = stats.FirstProblem;
  TStatement meta(raw, "INSERT INTO meta(key, value) VALUES(?1, ?2)");
  const std::pair<std::string, std::string> rows[] = {{"size", std::to_string(id.Size)},
                                                      {"mtime_ns", std::to_string(id.MtimeNs)},
                                                      {"head_tail", std::to_string(id.HeadTail)},
                                                      {"tail", std::to_string(id.Tail)},
                                                      {"reading", signature},
                                                      {"languages", languages},
                                                      {"duration_ms", std::to_string(stats.DurationMs)},
                                                      {"lines", std::to_string(stats.Lines)},
                                                      {"damage", stats.Damage},
                                                      {"problems", std::to_string(stats.Problems)},
                                                      {"first_problem", stats.FirstProblem},
                                                      {"complete", stats.Stopped ? "0" : "1"}};
  for (const auto& [key, value] : rows) {
    sqlite3_bind_text(meta.Get(), 1, key.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(meta.Get(), 2, value.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(meta.Get()) != SQLITE_DONE) Fail(raw);
    sqlite3_reset(meta.Get());
  }
  Exec(raw, "COMMIT");
}

}  // namespace tvr::text
