#include "textstore/TextIndex.h"

#include <limits>

#include "textstore/IndexDb.h"
#include "textstore/SearchText.h"
#include "textstore/SlipForm.h"

namespace tvr::text {
namespace {

enum TQuery { qFts, qScan, qLines, qAt, qCount };

// Columns 0-7 make a TTextLine; 8 is the line's search form.
const char* const kSql[qCount] = {
    // The full-text table holds the lines' slip forms, so OCR's look-alikes
    // match; the hits whose search form holds the pattern as typed are
    // sorted first, each kind by time, in the one pass over the table.
    "SELECT l.start_ms, l.end_ms, l.x, l.y, l.w, l.h, l.confidence, l.text, l.form FROM line_fts "
    "JOIN line l ON l.id = line_fts.rowid WHERE line_fts MATCH ?1 "
    "ORDER BY instr(l.form, ?2) = 0, l.start_ms, l.y LIMIT ?3",
    // Trigrams need three characters; shorter patterns (a Korean word of two
    // syllables) scan the forms. Those are folded already, so a plain
    // substring search does: no pattern syntax to escape.
    "SELECT start_ms, end_ms, x, y, w, h, confidence, text, form FROM line WHERE instr(form, ?1) > 0 "
    "ORDER BY start_ms, y LIMIT ?3",
    "SELECT start_ms, end_ms, x, y, w, h, confidence, text, form FROM line ORDER BY start_ms, y",
    "SELECT start_ms, end_ms, x, y, w, h, confidence, text, form FROM line WHERE start_ms <= ?1 AND end_ms > ?1 "
    "ORDER BY y, x",
};

}  // namespace

// Each prepared at its first use (an index opened for one search prepares
// one) and kept for the next.
class TTextIndex::TStatements {
 public:
  sqlite3_stmt* Get(sqlite3* db, int which) {
    if (!FAll[which]) FAll[which] = std::make_unique<db::TStatement>(db, kSql[which]);
    return FAll[which]->Get();
  }

 private:
  std::unique_ptr<db::TStatement> FAll[qCount];
};

TTextIndex::TTextIndex(TSqlite db, TIndexInfo info) : FDb(std::move(db)), FInfo(std::move(info)) {}

// The statements go before the database closes.
TTextIndex::~TTextIndex() { FStatements.reset(); }

bool ETextIndexError::Damaged() const {
  const int primary = Code & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool ETextIndexError::Unwritable() const {
  const int primary = Code & 0xFF;
  return primary == SQLITE_FULL || primary == SQLITE_IOERR || primary == SQLITE_READONLY ||
         primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

namespace {

// Resets a statement however its rows were left, so it is ready again and
// holds no read lock.
struct TResetOnExit {
  sqlite3_stmt* Stmt;
  ~TResetOnExit() {
    sqlite3_reset(Stmt);
    sqlite3_clear_bindings(Stmt);
  }
};

}  // namespace

void TTextIndex::Search(const std::string& pattern, const TRowSink& sink, size_t limit) const {
  const std::string form = SearchForm(pattern);
  if (form.empty()) return;
  const std::string slip = SlipForm(form);
  const sqlite3_int64 sqlLimit = limit == 0 ? -1 : static_cast<sqlite3_int64>(limit);
  if (CodePoints(slip) < 3) {
    Query(qScan, {form}, sqlLimit, [&](const TTextLine& line, const std::string&) { sink(line); });
    return;
  }
  // A phrase of n trigrams costs the full-text table far more than n
  // lookups (a 1,000-character pattern took seconds): it is asked for the
  // pattern's head only, and the lines it finds are checked whole.
  size_t head = 0;
  for (size_t chars = 0; head < slip.size(); ++head) {
    if ((static_cast<unsigned char>(slip[head]) & 0xC0) != 0x80 && chars++ == kFtsPatternChars) break;
  }
  const bool whole = head == slip.size();
  // A line the full-text table finds by a whole pattern holds it; one found
  // by the head is checked, so the count is kept here and not in SQL.
  size_t given = 0;
  Query(qFts, {LiteralFtsQuery(slip.substr(0, head)), form}, whole ? sqlLimit : -1,
        [&](const TTextLine& line, const std::string& lineForm) {
          if (limit != 0 && given == limit) return;
          if (!whole && lineForm.find(form) == std::string::npos && SlipForm(lineForm).find(slip) == std::string::npos)
            return;
          ++given;
          sink(line);
        });
}

std::vector<TTextLine> TTextIndex::Search(const std::string& pattern, size_t limit) const {
  std::vector<TTextLine> lines;
  Search(
      pattern, [&](const TTextLine& line) { lines.push_back(line); }, limit);
  return lines;
}

void TTextIndex::Lines(const TRowSink& sink) const {
  Query(qLines, {}, -1, [&](const TTextLine& line, const std::string&) { sink(line); });
}

std::vector<TTextLine> TTextIndex::Lines() const {
  std::vector<TTextLine> lines;
  Lines([&](const TTextLine& line) { lines.push_back(line); });
  return lines;
}

std::vector<TTextLine> TTextIndex::LinesAt(int64_t ms) const {
  std::vector<TTextLine> lines;
  Query(
      qAt, {}, -1, [&](const TTextLine& line, const std::string&) { lines.push_back(line); }, ms);
  return lines;
}

void TTextIndex::Query(int which, const std::vector<std::string>& arguments, sqlite3_int64 limit, const TFormSink& sink,
                       std::optional<int64_t> moment) const {
  if (!FStatements) FStatements = std::make_unique<TStatements>();
  sqlite3_stmt* stmt = FStatements->Get(FDb.get(), which);
  const TResetOnExit reset{stmt};
  for (size_t i = 0; i < arguments.size(); ++i)
    sqlite3_bind_text(stmt, int(i) + 1, arguments[i].c_str(), int(arguments[i].size()), SQLITE_STATIC);
  if (moment) sqlite3_bind_int64(stmt, 1, *moment);
  if (which == qFts || which == qScan) sqlite3_bind_int64(stmt, 3, limit);
  TTextLine line;
  std::string form;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    line.StartMs = sqlite3_column_int64(stmt, 0);
    line.EndMs = sqlite3_column_int64(stmt, 1);
    line.Box = {sqlite3_column_int(stmt, 2), sqlite3_column_int(stmt, 3), sqlite3_column_int(stmt, 4),
                sqlite3_column_int(stmt, 5)};
    line.Confidence = static_cast<float>(sqlite3_column_double(stmt, 6));
    line.Text = db::Text(stmt, 7);
    form = db::Text(stmt, 8);
    sink(line, form);
  }
  if (rc != SQLITE_DONE) db::Fail(FDb.get());
}

}  // namespace tvr::text
