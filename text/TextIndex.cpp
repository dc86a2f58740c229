#include "text/TextIndex.h"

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

#include "core/TempRegistry.h"
#include "text/SearchText.h"
#include "text/SlipForm.h"

namespace tvr::text {
namespace {

// "TVRT" in the database header: a database that is not ours is not read.
constexpr int kApplicationId = 0x54565254;
// Raised whenever what is stored or how it is read changes.
constexpr int kSchemaVersion = 4;
constexpr int kBusyTimeoutMs = 30000;

const char* const kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE line(id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL,
                  x INTEGER, y INTEGER, w INTEGER, h INTEGER, confidence REAL, text TEXT NOT NULL,
                  form TEXT NOT NULL);
CREATE INDEX line_start ON line(start_ms);
CREATE VIRTUAL TABLE line_fts USING fts5(form, content='line', content_rowid='id', tokenize='trigram');
CREATE TABLE reading(key INTEGER PRIMARY KEY, lines BLOB NOT NULL);
)sql";

class TStatement {
 public:
  TStatement(sqlite3* db, const std::string& sql) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &FStmt, nullptr) != SQLITE_OK) {
      const std::string message = sqlite3_errmsg(db);
      const int code = sqlite3_extended_errcode(db);
      sqlite3_finalize(FStmt);
      throw ETextIndexError("text index: " + message, code);
    }
  }
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* Get() const { return FStmt; }

 private:
  sqlite3_stmt* FStmt = nullptr;
};

// The database's last error as an exception.
[[noreturn]] void Fail(sqlite3* db) {
  throw ETextIndexError(std::string("text index: ") + sqlite3_errmsg(db), sqlite3_extended_errcode(db));
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errmsg(db);
    sqlite3_free(error);
    throw ETextIndexError("text index: " + message, rc);
  }
}

std::string Text(sqlite3_stmt* stmt, int column) {
  const auto* text = sqlite3_column_text(stmt, column);
  return text ? reinterpret_cast<const char*>(text) : "";
}

int64_t PragmaInt(sqlite3* db, const char* sql) {
  TStatement stmt(db, sql);
  if (sqlite3_step(stmt.Get()) != SQLITE_ROW) Fail(db);
  return sqlite3_column_int64(stmt.Get(), 0);
}

TSqlite Open(const std::string& path, int flags) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  TSqlite db(raw);
  if (rc != SQLITE_OK) {
    throw ETextIndexError("text index " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)),
                          raw ? sqlite3_extended_errcode(raw) : rc);
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  sqlite3_extended_result_codes(db.get(), 1);
  return db;
}

// The meta table as name → value; throws on anything unreadable.
std::vector<std::pair<std::string, std::string>> Meta(sqlite3* db) {
  TStatement stmt(db, "SELECT key, value FROM meta");
  std::vector<std::pair<std::string, std::string>> meta;
  int rc;
  while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) meta.emplace_back(Text(stmt.Get(), 0), Text(stmt.Get(), 1));
  if (rc != SQLITE_DONE) Fail(db);
  return meta;
}

std::string Find(const std::vector<std::pair<std::string, std::string>>& meta, const std::string& key) {
  for (const auto& [k, v] : meta) {
    if (k == key) return v;
  }
  return {};
}

// A crop's reading as stored: per line its box, confidence and text.
std::string PackReading(const std::vector<TOcrLine>& lines) {
  std::string packed;
  auto put = [&packed](const void* data, size_t size) { packed.append(static_cast<const char*>(data), size); };
  for (const TOcrLine& line : lines) {
    const int32_t box[4] = {line.Box.X, line.Box.Y, line.Box.W, line.Box.H};
    const uint32_t length = static_cast<uint32_t>(line.Text.size());
    put(box, sizeof box);
    put(&line.Confidence, sizeof line.Confidence);
    put(&length, sizeof length);
    put(line.Text.data(), line.Text.size());
  }
  return packed;
}

// False for bytes that are not a packed reading.
bool UnpackReading(const uint8_t* data, size_t size, std::vector<TOcrLine>& lines) {
  lines.clear();
  size_t at = 0;
  auto take = [&](void* out, size_t count) {
    if (size - at < count) return false;
    std::memcpy(out, data + at, count);
    at += count;
    return true;
  };
  while (at < size) {
    int32_t box[4];
    uint32_t length = 0;
    TOcrLine line;
    if (!take(box, sizeof box) || !take(&line.Confidence, sizeof line.Confidence) || !take(&length, sizeof length) ||
        size - at < length) {
      lines.clear();
      return false;
    }
    line.Box = {box[0], box[1], box[2], box[3]};
    line.Text.assign(reinterpret_cast<const char*>(data + at), length);
    at += length;
    lines.push_back(std::move(line));
  }
  return true;
}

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

// The readings kept in an earlier index of the same recording (what it
// held before it grew, or the same bytes touched again), looked up one crop
// at a time so a long recording's readings are never all in memory.
class TEarlierReadings {
 public:
  TEarlierReadings(TSqlite db, std::filesystem::path path, bool superseded)
      : FDb(std::move(db)),
        FLookup(FDb.get(), "SELECT lines FROM reading WHERE key = ?1"),
        Path(std::move(path)),
        Superseded(superseded) {}

  bool Recall(uint64_t key, std::vector<TOcrLine>& lines) {
    sqlite3_stmt* s = FLookup.Get();
    sqlite3_bind_int64(s, 1, static_cast<sqlite3_int64>(key));
    bool found = false;
    if (sqlite3_step(s) == SQLITE_ROW) {
      const auto* data = static_cast<const uint8_t*>(sqlite3_column_blob(s, 0));
      found = UnpackReading(data, static_cast<size_t>(sqlite3_column_bytes(s, 0)), lines);
    }
    sqlite3_reset(s);
    return found;
  }

 private:
  TSqlite FDb;  // before FLookup: the statement is finalised first
  TStatement FLookup;

 public:
  const std::filesystem::path Path;
  // The recording begins with all it held then: that index is of no more use.
  const bool Superseded;
};

// The newest sound index of this recording's earlier bytes (found by the
// head of the file, which growing leaves alone) made in the same languages
// and the same way; null when there is none.
std::unique_ptr<TEarlierReadings> FindEarlier(const std::filesystem::path& folder, const std::string& fileName,
                                              const TRecordingIdentity& id, const std::string& languages,
                                              const std::string& signature) {
  const std::string prefix = id.HeadPrefix();
  std::vector<std::pair<std::filesystem::file_time_type, std::filesystem::path>> candidates;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".db") && it->is_regular_file(error)) {
      candidates.emplace_back(it->last_write_time(error), it->path());
    }
  }
  std::sort(candidates.rbegin(), candidates.rend());
  // Recordings that begin alike (the same screen at the start) share the
  // prefix: the one this file grew from comes first, else the newest.
  std::unique_ptr<TEarlierReadings> newest;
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
      if (superseded) return std::make_unique<TEarlierReadings>(std::move(db), path, true);
      if (!newest) newest = std::make_unique<TEarlierReadings>(std::move(db), path, false);
    } catch (const ETextIndexError&) {
      // damaged or being replaced: the next one, or none
    }
  }
  return newest;
}

}  // namespace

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

bool ETextIndexError::Damaged() const {
  const int primary = Code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool ETextIndexError::Unwritable() const {
  const int primary = Code & 0xFF;
  return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
         primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

void TTextIndex::Query(const std::string& sql, const std::vector<std::string>& arguments, const TRowSink& sink) const {
  TStatement stmt(FDb.get(), sql);
  for (size_t i = 0; i < arguments.size(); ++i)
    sqlite3_bind_text(stmt.Get(), int(i) + 1, arguments[i].c_str(), int(arguments[i].size()), SQLITE_TRANSIENT);
  TTextLine line;
  int rc;
  while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) {
    line.StartMs = sqlite3_column_int64(stmt.Get(), 0);
    line.EndMs = sqlite3_column_int64(stmt.Get(), 1);
    line.Box = {sqlite3_column_int(stmt.Get(), 2), sqlite3_column_int(stmt.Get(), 3), sqlite3_column_int(stmt.Get(), 4),
                sqlite3_column_int(stmt.Get(), 5)};
    line.Confidence = static_cast<float>(sqlite3_column_double(stmt.Get(), 6));
    line.Text = Text(stmt.Get(), 7);
    sink(line);
  }
  if (rc != SQLITE_DONE) Fail(FDb.get());
}

void TTextIndex::Search(const std::string& pattern, const TRowSink& sink) const {
  const std::string form = SearchForm(pattern);
  if (form.empty()) return;
  // Trigrams need three characters; shorter patterns (a Korean word of two
  // syllables) scan the forms, which are short. The forms are folded
  // already, so a plain substring search does: no pattern syntax to escape.
  // The full-text index holds the lines' slip forms, so OCR's look-alikes
  // match. A phrase of n trigrams costs the full-text table far more than n
  // lookups (a 1,000-character pattern took seconds): it is asked for the
  // pattern's head only, and the lines it finds are checked whole. The hits
  // that hold the pattern as typed come first, each kind in time order.
  const std::string slip = SlipForm(form);
  if (CodePoints(slip) >= 3) {
    size_t head = 0;
    for (size_t chars = 0; head < slip.size(); ++head) {
      if ((static_cast<unsigned char>(slip[head]) & 0xC0) != 0x80 && chars++ == kFtsPatternChars) break;
    }
    // The full-text table's column reads the line's search form (the slip
    // form is only what it indexes), so a line's slip form is checked here.
    const std::vector<std::string> arguments = {LiteralFtsQuery(slip.substr(0, head)), form};
    const std::string select =
        "SELECT l.start_ms, l.end_ms, l.x, l.y, l.w, l.h, l.confidence, l.text FROM line_fts "
        "JOIN line l ON l.id = line_fts.rowid WHERE line_fts MATCH ?1 AND instr(l.form, ?2) ";
    Query(select + "> 0 ORDER BY l.start_ms, l.y", arguments, sink);
    Query(select + "= 0 ORDER BY l.start_ms, l.y", arguments, [&](const TTextLine& line) {
      if (SlipForm(SearchForm(line.Text)).find(slip) != std::string::npos) sink(line);
    });
    return;
  }
  Query(
      "SELECT start_ms, end_ms, x, y, w, h, confidence, text FROM line WHERE instr(form, ?1) > 0 "
      "ORDER BY start_ms, y",
      {form}, sink);
}

std::vector<TTextLine> TTextIndex::Search(const std::string& pattern) const {
  std::vector<TTextLine> lines;
  Search(pattern, [&](const TTextLine& line) { lines.push_back(line); });
  return lines;
}

void TTextIndex::Lines(const TRowSink& sink) const {
  Query("SELECT start_ms, end_ms, x, y, w, h, confidence, text FROM line ORDER BY start_ms, y", {}, sink);
}

std::vector<TTextLine> TTextIndex::Lines() const {
  std::vector<TTextLine> lines;
  Lines([&](const TTextLine& line) { lines.push_back(line); });
  return lines;
}

void TIndexStore::SweepStaleTemps() const {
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

std::unique_ptr<TTextIndex> TIndexStore::OpenCurrent(const TRecordingIdentity& id, const std::string& languages,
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

std::unique_ptr<TTextIndex> TIndexStore::Build(const std::string& fileName, const TRecordingIdentity& id,
                                               const std::string& languages, TOcrEngine& engine,
                                               const TReadOptions& options, TReadStats* stats, bool recall) const {
  const std::string signature = ReadingSignature(options.Crop);
  const std::unique_ptr<TEarlierReadings> earlier = FindEarlier(FFolder, fileName, id, languages, signature);
  TReadOptions read = options;
  if (earlier && recall)
    read.Recall = [&](uint64_t key, std::vector<TOcrLine>& lines) { return earlier->Recall(key, lines); };
  // A second pass (into memory, when the cache could not be written) reads
  // the same lines again: the caller heard the first ones already.
  int64_t heard = 0;
  auto index = BuildWith(id, languages, signature, [&](const TSinks& sinks) {
    read.Reading = sinks.Reading;
    int64_t line = 0;
    const TReadStats done = ReadScreenText(fileName, engine, read, [&](const TTextLine& one) {
      sinks.Line(one);
      if (options.Stored && line++ >= heard) {
        options.Stored(one);
        heard = line;
      }
    });
    if (stats) *stats = done;
    return done;
  });
  if (earlier && earlier->Superseded && !index->Info().InMemory && earlier->Path != PathOf(id)) {
    std::error_code ignored;
    std::filesystem::remove(earlier->Path, ignored);
  }
  return index;
}

std::unique_ptr<TTextIndex> TIndexStore::BuildFrom(const TRecordingIdentity& id, const std::string& languages,
                                                   const std::function<TReadStats(const TLineSink&)>& read) const {
  return BuildWith(id, languages, "", [&](const TSinks& sinks) { return read(sinks.Line); });
}

std::unique_ptr<TTextIndex> TIndexStore::BuildWith(const TRecordingIdentity& id, const std::string& languages,
                                                   const std::string& signature,
                                                   const std::function<TReadStats(const TSinks&)>& read) const {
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
      Fill(db.get(), id, languages, signature, read, info);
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

void TIndexStore::Fill(sqlite3* raw, const TRecordingIdentity& id, const std::string& languages,
                       const std::string& signature, const std::function<TReadStats(const TSinks&)>& read,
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
  TSinks sinks;
  sinks.Reading = [&](uint64_t key, const std::vector<TOcrLine>& lines) {
    const std::string packed = PackReading(lines);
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
  const TReadStats stats = read(sinks);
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
