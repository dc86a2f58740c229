// The text index's cache against what a hostile or broken system leaves in
// it, one table: each row sets a fault up in a fresh cache folder, builds or
// opens the index of a recording there (in a child process of its own, so
// limits and signals touch that row alone), and says exactly what comes of
// it: where the index lives, what is said, what the search finds and what
// is left in the folder.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/TvrWriter.h"
#include "testkit/BmpBuild.h"
#include "text/IndexJobs.h"
#include "text/IndexStore.h"

namespace tvr::text {
namespace {

namespace fs = std::filesystem;

// Plants a fault in a cache folder, lets a forked child use the text index there, and compares
// what the child said, the signal that ended it and the names left in the folder. Table() supplies
// the rows; the test makes a folder and a TSetting for each, calls Plant in the test process and
// hands the row to RunInChild. The child's string comes back through a pipe, since nothing it
// changes in memory reaches the parent. Plant has to come before the fork, so that the child sees
// its changes to the setting. Builds take their text from ReadLines, where one line alone can
// match the search.
constexpr int kLines = 2000;

// The lines a recording "reads as": numbered, one holding a rare word.
TReadStats ReadLines(const TIndexStore::TLineSink& sink, const std::function<void(int)>& each = {}) {
  TReadStats stats;
  for (int i = 0; i < kLines; ++i) {
    if (each) each(i);
    TTextLine line;
    line.StartMs = i * 100;
    line.EndMs = i * 100 + 900;
    line.Box = {0, (i % 40) * 16, 400, 16};
    line.Text = "line " + std::to_string(i) + (i == 1234 ? " marmalade" : " of the session's text");
    sink(line);
    ++stats.Lines;
  }
  stats.DurationMs = kLines * 100;
  return stats;
}

// Names in a folder, sorted; hidden ones too.
std::set<std::string> Names(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty set and no exception; the
  // rows whose cache is a link to nowhere rely on it.
  for (const auto& entry : fs::directory_iterator(folder, error)) names.insert(entry.path().filename().string());
  return names;
}

void Age(const fs::path& path, int days) {
  const timespec when[2] = {{::time(nullptr) - days * 86400, 0}, {::time(nullptr) - days * 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), when, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct TSetting {
  fs::path Cache;
  fs::path Index;  // the index's name there
  TIndexStore Store;
  TRecordingIdentity Id;
};

// Plant runs in the test process and Run in the child, so an assertion can stand in Plant, while
// Run has to put its findings into the string it returns. Without a Plant the cache folder starts
// empty.
struct TRow {
  std::string Name;
  // Before the child runs: the fault planted.
  std::function<void(TSetting&)> Plant;
  // In the child: what it does; returns what is said ("" when all is well),
  // or "hits N" lines after the search of "marmalade".
  std::function<std::string(TSetting&)> Run;
  std::string Said;            // exact, the cache's path read as CACHE
  std::set<std::string> Left;  // the folder's names after (INDEX: the index's)
  int Signal = 0;              // the child is ended by this signal
};

std::string Search(const TTextIndex& index) {
  size_t hits = 0;
  // The query has a capital and the line has none, so a hit also shows that case does not matter.
  index.Search("Marmalade", [&](const TTextLine&) { ++hits; });
  return "hits " + std::to_string(hits);
}

std::string BuildAndSearch(TSetting& s) {
  const auto index = s.Store.BuildFrom(s.Id, "eng", [](const auto& sink) { return ReadLines(sink); });
  // The note comes first only when the index lives in memory, so a bare "hits 1" also says that
  // the index is not a memory one.
  return (index->Info().InMemory ? index->Info().Note + "; " : std::string()) + Search(*index);
}

std::vector<TRow> Table() {
  std::vector<TRow> rows;
  // A plain open of a FIFO for reading blocks until a writer comes, and this test sets no time
  // limit, so the kind of file has to be found out first. The bare "hits 1" after the refusal
  // shows that the build then got its index into the folder.
  rows.push_back({"a FIFO at the index's name is not opened, and is replaced",
                  [](TSetting& s) { ASSERT_EQ(::mkfifo(s.Index.c_str(), 0644), 0); },
                  [](TSetting& s) {
                    std::string why;
                    if (s.Store.OpenCurrent(s.Id, "eng", &why)) return std::string("opened");
                    return why + "; " + BuildAndSearch(s);
                  },
                  "not a plain file; hits 1",
                  {"INDEX"}});
  rows.push_back({"a folder at the index's name is not opened",
                  [](TSetting& s) { fs::create_directories(s.Index / "x"); },
                  [](TSetting& s) {
                    std::string why;
                    s.Store.OpenCurrent(s.Id, "eng", &why);
                    return why;
                  },
                  "not a plain file",
                  {"INDEX"}});
  rows.push_back({"temporaries a day old are swept, new ones kept, others' names left",
                  [](TSetting& s) {
                    for (const char* name : {".A.db.part-Ab3xYz", "B.db.tmp-4242-0", ".C.db.part-Qq1234",
                                             "D.db.tmp-1-2", "E.db.tmp-x-2", "notes.txt"}) {
                      std::ofstream(s.Cache / name) << "x";
                      // A and B become three days old here, C and D get the present time. E and
                      // the notes are aged below: they are as old as A and B but must stay, E
                      // because its name has an x where B's has a number.
                      if (name[0] != 'E' && name[0] != 'n')
                        Age(s.Cache / name, name[1] == 'C' || name[0] == 'D' ? 0 : 3);
                    }
                    Age(s.Cache / "E.db.tmp-x-2", 3);
                    Age(s.Cache / "notes.txt", 3);
                  },
                  [](TSetting& s) {
                    s.Store.BuildFrom(s.Id, "eng", [](const auto& sink) { return ReadLines(sink); });
                    return std::string();
                  },
                  "",
                  {"INDEX", ".C.db.part-Qq1234", "D.db.tmp-1-2", "E.db.tmp-x-2", "notes.txt"}});
  rows.push_back({"SIGTERM half way leaves no temporary",
                  nullptr,
                  [](TSetting& s) {
                    s.Store.BuildFrom(s.Id, "eng", [](const auto& sink) {
                      return ReadLines(sink, [](int i) {
                        // raise returns only if the child outlives the signal, and Run would then
                        // answer "not stopped". The row wants the child ended by SIGTERM itself,
                        // with its temporary gone by then.
                        if (i == kLines / 2) ::raise(SIGTERM);
                      });
                    });
                    return std::string("not stopped");
                  },
                  "",
                  {},
                  SIGTERM});
  rows.push_back({"a full disk: the index is kept in memory and says why",
                  nullptr,
                  [](TSetting& s) {
                    // Writes past 16 KiB fail as on a full disk.
                    ::signal(SIGXFSZ, SIG_IGN);
                    // With SIGXFSZ ignored, a write past the limit fails with an error; otherwise
                    // the signal would kill the child. The limit holds for each file, and an
                    // ordinary process cannot raise the hard limit again, so it may be set only in
                    // the child.
                    const rlimit limit{16384, 16384};
                    ::setrlimit(RLIMIT_FSIZE, &limit);
                    return BuildAndSearch(s);
                  },
                  "kept in memory: the cache could not be written (text index: disk I/O error); hits 1",
                  {}});
  rows.push_back({"the cache folder a link to nowhere",
                  [](TSetting& s) {
                    fs::remove_all(s.Cache);
                    // The link dangles, so listing the cache afterwards gives no names. The
                    // message has to name the link: its target would read as CACHE-gone.
                    fs::create_directory_symlink(s.Cache.string() + "-gone", s.Cache);
                  },
                  BuildAndSearch,
                  "kept in memory: the cache could not be written (CACHE is a symbolic link to nowhere); hits 1",
                  {}});
  rows.push_back({"a folder on the cache's way a link to nowhere",
                  [](TSetting& s) {
                    fs::remove_all(s.Cache);
                    fs::create_directory_symlink(s.Cache.string() + "-gone", s.Cache);
                    // The store now lies two folders below the link, yet the message must still
                    // name the link, the part of the path that is in the way.
                    s.Store = TIndexStore(s.Cache / "tevrin-player" / "text");
                  },
                  BuildAndSearch,
                  "kept in memory: the cache could not be written (CACHE is a symbolic link to nowhere); hits 1",
                  {}});
  rows.push_back({"a query out of memory is no damage, and the index stays",
                  [](TSetting& s) { s.Store.BuildFrom(s.Id, "eng", [](const auto& sink) { return ReadLines(sink); }); },
                  [](TSetting& s) {
                    const auto index = s.Store.OpenCurrent(s.Id, "eng");
                    if (!index) return std::string("not opened");
                    // Set after the open, so that opening has its memory; with a limit of one byte
                    // SQLite's next allocation fails. The limit holds for the whole process, and 0
                    // lifts it again.
                    sqlite3_hard_heap_limit64(1);
                    try {
                      index->Lines([](const TTextLine&) {});
                    } catch (const ETextIndexError& e) {
                      sqlite3_hard_heap_limit64(0);
                      return std::string(e.Damaged() ? "damaged" : "failed, not damaged");
                    }
                    return std::string("answered");
                  },
                  "failed, not damaged",
                  {"INDEX"}});
  rows.push_back({"a pattern of 131,071 characters: found by its head, checked whole",
                  nullptr,
                  [](TSetting& s) {
                    const auto index = s.Store.BuildFrom(s.Id, "eng", [](const auto& sink) { return ReadLines(sink); });
                    std::string pattern = "line 1234 marmalade";
                    size_t whole = 0, longer = 0;
                    index->Search(pattern, [&](const TTextLine&) { ++whole; });
                    pattern += std::string(131071 - pattern.size(), 'x');
                    index->Search(pattern, [&](const TTextLine&) { ++longer; });
                    return std::to_string(whole) + " then " + std::to_string(longer);
                  },
                  "1 then 0",
                  {"INDEX"}});
  rows.push_back({"--jobs 256 gets no more than the cores",
                  nullptr,
                  [](TSetting&) {
                    std::string why;
                    const int jobs = JobsAllowed(256, 1000, &why);
                    // hardware_concurrency may return 0 when the count is not known, hence at
                    // least 1. Cores differ between machines, so the row's outcome is a word and
                    // not a number.
                    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
                    return std::string(jobs <= cores && jobs >= 1 && !why.empty() ? "capped" : "not capped");
                  },
                  "capped",
                  {}});
  return rows;
}

// Runs row in a child; what it said, and the signal that ended it (0: none).
std::pair<std::string, int> RunInChild(const TRow& row, TSetting& setting) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string said;
    try {
      said = row.Run(setting);
    } catch (const std::exception& e) {
      said = std::string("threw: ") + e.what();
    }
    // _exit skips the exit handlers and stdio buffers copied from the test process, whose output
    // could otherwise appear twice.
    if (::write(fds[1], said.data(), said.size()) != ssize_t(said.size())) ::_exit(99);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string said;
  char buffer[4096];
  // The pipe ends only when every copy of its write end is closed, so the parent has to close its
  // own before this loop. A child ended by a signal before its write gives an empty string.
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {said, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

TEST(CacheFaults, EachGivesExactlyItsOutcome) {
  const fs::path folder = fs::temp_directory_path() / ("tvr-cache-faults-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string recording = (folder / "r.tvr").string();
  {
    TTvrWriter writer;
    writer.AddKeyFrame(test::MakePatternBmp({.Name = "key", .Width = 8, .Height = 4, .BitCount = 24}), 0);
    writer.SaveToFile(recording);
  }
  int n = 0;
  for (const TRow& row : Table()) {
    SCOPED_TRACE(row.Name);
    const fs::path cache = folder / ("cache-" + std::to_string(n++));
    fs::create_directories(cache);
    TSetting setting{cache, {}, TIndexStore(cache), IdentifyRecording(recording)};
    // Set before Plant, which puts things at this name.
    setting.Index = setting.Store.PathOf(setting.Id);
    if (row.Plant) row.Plant(setting);
    auto [said, signal] = RunInChild(row, setting);
    for (size_t at; (at = said.find(cache.string())) != std::string::npos;)
      said.replace(at, cache.string().size(), "CACHE");
    EXPECT_EQ(said, row.Said);
    EXPECT_EQ(signal, row.Signal);
    std::set<std::string> left;
    for (const std::string& name : Names(cache)) left.insert(name == setting.Index.filename() ? "INDEX" : name);
    EXPECT_EQ(left, row.Left);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace tvr::text
