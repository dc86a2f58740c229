#pragma once
// An open text index of a recording: one SQLite database a recording, with
// a full-text table (FTS5, trigrams over the slip form of each line). Its
// lines, the lines on the screen at a moment, and the lines holding a
// pattern. Where the databases are kept, and which may be trusted, is the
// cache's (IndexCache.h).

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "textstore/TextLine.h"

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

// One thread at a time.
class TTextIndex {
 public:
  TTextIndex(TSqlite db, TIndexInfo info);
  ~TTextIndex();

  using TRowSink = std::function<void(const TTextLine&)>;
  // Lines whose text holds pattern, whatever the case and spacing and
  // OCR's look-alike glyphs: those that hold it as typed first, each kind by
  // time. Every character of pattern is taken literally. The time is linear
  // in the pattern's length: the full-text table is asked for its first
  // kFtsPatternChars characters only and the rest is checked line by line.
  // limit: the first that many hits only (0: all), counted in the query.
  std::vector<TTextLine> Search(const std::string& pattern, size_t limit = 0) const;
  // The same, a row at a time: an index of any size costs one row.
  void Search(const std::string& pattern, const TRowSink& sink, size_t limit = 0) const;
  // Every line, by time.
  std::vector<TTextLine> Lines() const;
  void Lines(const TRowSink& sink) const;
  // The lines on the screen at ms (shown from StartMs, gone at EndMs), from
  // the top of the picture down.
  std::vector<TTextLine> LinesAt(int64_t ms) const;
  const TIndexInfo& Info() const { return FInfo; }

  static constexpr size_t kFtsPatternChars = 64;

 private:
  class TStatements;
  // A row and the line's search form.
  using TFormSink = std::function<void(const TTextLine&, const std::string& form)>;
  // Runs one of the statements kept prepared, with its text arguments, at
  // most limit rows (-1: all), moment as its first argument when given.
  void Query(int which, const std::vector<std::string>& arguments, sqlite3_int64 limit, const TFormSink& sink,
             std::optional<int64_t> moment = std::nullopt) const;

  TSqlite FDb;
  // Prepared at their first use and kept; finalised before FDb closes.
  mutable std::unique_ptr<TStatements> FStatements;
  TIndexInfo FInfo;
};

}  // namespace tvr::text
