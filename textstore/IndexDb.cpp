/*
 * Wraps SQLite so that a failing call throws ETextIndexError with SQLite's message and result
 * code. Open yields an owned connection; the other helpers borrow its raw handle, and TStatement
 * finalizes each prepared query when it leaves scope. Meta reads the whole table into memory, and
 * Find then searches that copy without touching the database.
 */
#include "textstore/IndexDb.h"

namespace tvr::text::db {

// line_fts stores no text of its own: its rowid is line.id, and FTS5 does not follow changes to
// line, so whoever writes line must fill it too.
const char* const kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE line(id INTEGER PRIMARY KEY, start_ms INTEGER NOT NULL, end_ms INTEGER NOT NULL,
                  x INTEGER, y INTEGER, w INTEGER, h INTEGER, confidence REAL, text TEXT NOT NULL,
                  form TEXT NOT NULL);
CREATE INDEX line_start ON line(start_ms);
CREATE VIRTUAL TABLE line_fts USING fts5(form, content='line', content_rowid='id', tokenize='trigram');
CREATE TABLE reading(key INTEGER PRIMARY KEY, lines BLOB NOT NULL);
)sql";

TStatement::TStatement(sqlite3* db, const std::string& sql) {
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &FStmt, nullptr) != SQLITE_OK) {
    const std::string message = sqlite3_errmsg(db);
    const int code = sqlite3_extended_errcode(db);
    // The destructor does not run when a constructor throws; the message and code are copied
    // first, as later calls may replace them.
    sqlite3_finalize(FStmt);
    throw ETextIndexError("text index: " + message, code);
  }
}

void Fail(sqlite3* db) {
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
  // SQL NULL becomes an empty string.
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
  // Owned before the check, since SQLite usually hands back a handle even when opening fails, and
  // it must still be closed.
  TSqlite db(raw);
  if (rc != SQLITE_OK) {
    throw ETextIndexError("text index " + path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)),
                          raw ? sqlite3_extended_errcode(raw) : rc);
  }
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  // Damaged() and Unwritable() mask these codes to the low byte: 266 (SQLITE_IOERR_READ) & 0xFF is
  // 10, SQLITE_IOERR.
  sqlite3_extended_result_codes(db.get(), 1);
  return db;
}

TMeta Meta(sqlite3* db) {
  TStatement stmt(db, "SELECT key, value FROM meta");
  TMeta meta;
  int rc;
  while ((rc = sqlite3_step(stmt.Get())) == SQLITE_ROW) meta.emplace_back(Text(stmt.Get(), 0), Text(stmt.Get(), 1));
  // The loop also ends on an error, so a partly read table is never returned.
  if (rc != SQLITE_DONE) Fail(db);
  return meta;
}

std::string Find(const TMeta& meta, const std::string& key) {
  for (const auto& [k, v] : meta) {
    if (k == key) return v;
  }
  return {};
}

}  // namespace tvr::text::db
