#pragma once
// What the index's reader and its writer share: the database's marks and
// tables, and SQLite's calls with errors as ETextIndexError.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "textstore/TextIndex.h"

namespace tvr::text::db {

// "TVRT" in the database header: a database that is not ours is not read.
constexpr int kApplicationId = 0x54565254;
// Raised whenever what is stored or how it is read changes.
constexpr int kSchemaVersion = 4;
constexpr int kBusyTimeoutMs = 30000;

extern const char* const kSchema;

class TStatement {
 public:
  TStatement(sqlite3* db, const std::string& sql);
  ~TStatement() { sqlite3_finalize(FStmt); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* Get() const { return FStmt; }

 private:
  sqlite3_stmt* FStmt = nullptr;
};

// The database's last error as an exception.
[[noreturn]] void Fail(sqlite3* db);
void Exec(sqlite3* db, const char* sql);
std::string Text(sqlite3_stmt* stmt, int column);
int64_t PragmaInt(sqlite3* db, const char* sql);
TSqlite Open(const std::string& path, int flags);

using TMeta = std::vector<std::pair<std::string, std::string>>;
// The meta table as name → value; throws on anything unreadable.
TMeta Meta(sqlite3* db);
// The value of key; empty when there is none.
std::string Find(const TMeta& meta, const std::string& key);

}  // namespace tvr::text::db
