// Resynchronisation past damage, measured: terminal sessions written by our
// writer (and any recordings named on the command line) damaged by the
// generators of testkit/DamageKit.h, read with resynchronisation and with the
// old stop-at-the-first-damage walk in the same run; false resyncs on the
// clean files; the search's speed and memory over a gigabyte of garbage.
//   tvr-bench-resync [SESSION.tvr...]
// Prints markdown tables for bench/results.md.

#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "core/Timeline.h"
#include "testkit/DamageKit.h"

using namespace tvr;
using namespace tvr::test;

namespace {

using TClock = std::chrono::steady_clock;

// The process id in the name keeps two runs at the same time apart. Within one run the same name
// gives the same path, so each user writes the file, reads it and removes it before the next one
// needs it.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("tvr-resync-bench-" + std::to_string(::getpid()) + "-" + name))
      .string();
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The inner call with Z_NULL gives zlib's starting value. The length goes in as a uInt, so the
// bytes must number less than 4 GiB.
uLong Crc(const std::vector<uint8_t>& bytes) {
  return crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
}

// Keys and Voice run in parallel, one entry per record in the order walked. Shown keeps each
// picture in order, while PictureAfter holds one per key: when a key comes twice, the later
// picture replaces the earlier.
struct TWalked {
  std::vector<std::string> Keys;
  std::vector<bool> Voice;
  std::map<std::string, uLong> PictureAfter;
  std::vector<std::pair<std::string, uLong>> Shown;
  size_t Spans = 0;
  double IndexMs = 0;  // the timeline over the whole file
};

// Goes over the file twice, with a fresh stream and timeline each time: once to time the indexing
// alone, once to walk the records. Sharing the timeline would hand the walker an index already
// made.
TWalked Walk(const std::string& path, bool resync) {
  TWalked walked;
  {
    TFileStream stream(path, TFileStream::Share::Shared);
    TTimeline timeline;
    timeline.SetResync(resync);
    const auto start = TClock::now();
    timeline.Extend(stream);
    walked.IndexMs = std::chrono::duration<double, std::milli>(TClock::now() - start).count();
  }
  TFileStream stream(path, TFileStream::Share::Shared);
  TTimeline timeline;
  timeline.SetResync(resync);
  TRecordWalker walker(stream, timeline);
  TFrameSequence frames;
  TRecord record;
  // Any status but Ok ends the walk, the end of the file and an unreadable record alike, so what
  // was gathered up to there still counts.
  while (walker.Next(record) == ReadStatus::Ok) {
    const std::string key = RecordKey(record.Header, record.Payload.data(), record.Payload.size());
    walked.Keys.push_back(key);
    walked.Voice.push_back(record.Header.Kind == rkVoice);
    if (frames.Apply(record.Header, record.Payload) == TFrameSequence::TOutcome::Shown) {
      walked.PictureAfter[key] = Crc(frames.Picture());
      walked.Shown.emplace_back(key, Crc(frames.Picture()));
    }
  }
  // Read after the loop, because the walker works on this timeline and the spans are complete only
  // once it has gone as far as it can.
  walked.Spans = timeline.LostSpans().size();
  return walked;
}

// Sums over the runs of one damage plan, divided only when the table row is printed. They are
// doubles so that the ratios need no casts.
struct TScore {
  double Untouched = 0, Recovered = 0, OldRecovered = 0;
  double Voice = 0, VoiceRecovered = 0;
  double Shown = 0, ShownExact = 0;
  double Spans = 0, FalseRecords = 0;
  double IndexMs = 0, OldIndexMs = 0;
  int Runs = 0;
};

// Counts the wanted keys that were read, whatever their order. Each key read is used up by one
// match, so repeats are not credited twice: wanted a, a, b against got a, b, b gives 2.
size_t Found(const std::vector<std::string>& wanted, const std::vector<std::string>& got) {
  std::multiset<std::string> pool(got.begin(), got.end());
  size_t n = 0;
  for (const std::string& key : wanted) {
    const auto it = pool.find(key);
    if (it == pool.end()) continue;
    pool.erase(it);
    ++n;
  }
  return n;
}

// Damages one session, walks the result with and without resynchronisation, and adds to score how
// much of what the damage left alone came back. The expected keys and pictures come from original,
// the walk of the undamaged file.
void Score(const TSessionFile& session, const TWalked& original, const TDamagePlan& plan, uint32_t seed,
           TScore& score) {
  const TDamaged damaged = Damage(session, plan, seed);
  const std::string path = TempPath("damaged.tvr");
  WriteFile(path, damaged.Bytes);
  const TWalked now = Walk(path, true), old = Walk(path, false);
  std::vector<std::string> untouched, voice;
  std::map<std::string, uLong> pictures = original.PictureAfter;
  // Record i of the session is taken to be key i of the clean walk. The shorter list sets the
  // bound, since the walk may have ended early.
  for (size_t i = 0; i < session.Records.size() && i < original.Keys.size(); ++i) {
    bool touched = false;
    for (const auto& [begin, end] : damaged.Touched) {
      // Both ranges are half-open offsets in the undamaged session. For a record at 100 to 150,
      // damage at 150 to 160 does not touch it, and neither does an empty range at 100, but an
      // empty range at 120 does.
      touched = touched || (begin < session.Records[i].End && session.Records[i].Offset < end);
    }
    if (touched) continue;
    untouched.push_back(original.Keys[i]);
    if (original.Voice[i]) voice.push_back(original.Keys[i]);
  }
  // The appended part has no counterpart in the original, so it is walked by itself as a recording
  // of its own to learn which records and pictures to expect.
  if (!damaged.Appended.empty()) {
    const std::string tail = TempPath("tail.tvr");
    WriteFile(tail, {damaged.Bytes.begin() + damaged.AppendedAt, damaged.Bytes.end()});
    const TWalked appended = Walk(tail, true);
    std::filesystem::remove(tail);
    for (size_t i = 0; i < appended.Keys.size(); ++i) {
      untouched.push_back(appended.Keys[i]);
      if (appended.Voice[i]) voice.push_back(appended.Keys[i]);
    }
    // insert leaves keys already present alone, so where both parts hold the same key the
    // original's picture stays the reference.
    pictures.insert(appended.PictureAfter.begin(), appended.PictureAfter.end());
  }
  std::set<std::string> known(original.Keys.begin(), original.Keys.end());
  for (const auto& [key, crc] : pictures) known.insert(key);
  score.Untouched += double(untouched.size());
  score.Recovered += double(Found(untouched, now.Keys));
  score.OldRecovered += double(Found(untouched, old.Keys));
  score.Voice += double(voice.size());
  score.VoiceRecovered += double(Found(voice, now.Keys));
  for (const auto& [key, crc] : now.Shown) {
    const auto it = pictures.find(key);
    // A picture with no reference counts neither as shown nor as exact, so the percentage covers
    // only records whose right picture is known.
    if (it == pictures.end()) continue;
    ++score.Shown;
    if (it->second == crc) ++score.ShownExact;
  }
  score.Spans += double(now.Spans);
  score.IndexMs += now.IndexMs;
  score.OldIndexMs += old.IndexMs;
  ++score.Runs;
  std::filesystem::remove(path);
}

// The search over size bytes of garbage (random, or zeros) between a
// session's first record and the rest of it: time, rate, peak memory.
void ScanGarbage(const TSessionFile& session, int64_t size, bool zeros) {
  const std::string path = TempPath(zeros ? "zeros.tvr" : "garbage.tvr");
  {
    // The inner block closes the stream, which writes out its last bytes before the file is opened
    // for reading.
    std::ofstream out(path, std::ios::binary);
    const TWrittenRecord& first = session.Records.front();
    out.write(reinterpret_cast<const char*>(session.Bytes.data()), std::streamsize(first.End));
    // 131072 words of 8 bytes make a block of 1 MiB, so 1 GiB takes 1024 rounds. A size that is no
    // multiple of the block is rounded up.
    std::vector<uint64_t> block(1 << 17);
    std::mt19937_64 random(9);
    for (int64_t done = 0; done < size; done += int64_t(block.size() * 8)) {
      for (uint64_t& v : block) v = zeros ? 0 : random();
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
    }
    out.write(reinterpret_cast<const char*>(session.Bytes.data() + first.End),
              std::streamsize(int64_t(session.Bytes.size()) - first.End));
  }
  // ru_maxrss is a high-water mark that never falls, so only growth beyond the earlier peak shows.
  // The second scan starts from the peak the first one left.
  struct rusage before {};
  getrusage(RUSAGE_SELF, &before);
  TFileStream stream(path, TFileStream::Share::Shared);
  TTimeline timeline;
  const auto start = TClock::now();
  timeline.Extend(stream);
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  struct rusage after {};
  getrusage(RUSAGE_SELF, &after);
  std::printf("| %s | %.0f MiB | %.2f s | %.0f MB/s | %zu of %zu | %zu | %ld → %ld KiB |\n",
              zeros ? "zeros" : "random bytes", double(size) / (1 << 20), seconds, double(size) / 1e6 / seconds,
              timeline.Count(), session.Records.size(), timeline.LostSpans().size(), before.ru_maxrss, after.ru_maxrss);
  std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, TSessionFile>> sessions;
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    TSessionShape shape;
    shape.Seed = seed;
    shape.KeyEvery = seed == 3 ? 100 : 40;
    sessions.emplace_back("terminal " + std::to_string(seed), MakeTerminalSession(shape));
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    TSessionFile file{std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), {}};
    // Filled in afterwards because the records are found from the bytes now held in file.
    file.Records = RecordsOf(file.Bytes);
    sessions.emplace_back(argv[i], std::move(file));
  }

  // First, while the process is small: its peak memory before and after.
  std::printf(
      "| garbage | size | time to index | search rate | records found | spans | peak memory (process) |\n"
      "|---|---|---|---|---|---|---|\n");
  ScanGarbage(sessions.front().second, int64_t(1) << 30, false);
  ScanGarbage(sessions.front().second, int64_t(1) << 30, true);

  std::printf("\nSessions:");
  size_t falseSpans = 0;
  // Kept in the same order as sessions, so that index s picks a session and its clean walk
  // together.
  std::vector<TWalked> originals;
  for (const auto& [name, session] : sessions) {
    const std::string path = TempPath("clean.tvr");
    WriteFile(path, session.Bytes);
    originals.push_back(Walk(path, true));
    // Nothing is damaged here, so each span reported counts as a false resync, also in recordings
    // named on the command line.
    falseSpans += originals.back().Spans;
    std::printf(" %s (%zu records, %.1f MB, %.2f ms to index);", name.c_str(), session.Records.size(),
                double(session.Bytes.size()) / 1e6, originals.back().IndexMs);
    std::filesystem::remove(path);
  }
  std::printf("\nFalse resyncs on the clean files: %zu\n\n", falseSpans);

  // The two numbers are how many places are hit and how many bytes at each.
  const std::vector<TDamagePlan> plans = {
      {"1 header smashed", TDamageKind::SmashHeaders, 1, 12},
      {"10 headers smashed", TDamageKind::SmashHeaders, 10, 12},
      {"100 headers smashed", TDamageKind::SmashHeaders, 100, 12},
      {"12 bytes of garbage, 10 places", TDamageKind::Garbage, 10, 12},
      {"4 KiB of garbage, 3 places", TDamageKind::Garbage, 3, 4096},
      {"64 KiB of garbage", TDamageKind::Garbage, 1, 64 * 1024},
      {"12 bytes of zeros, 10 places", TDamageKind::Zeros, 10, 12},
      {"64 KiB of zeros", TDamageKind::Zeros, 1, 64 * 1024},
      {"4 KiB pages zeroed, 10", TDamageKind::ZeroPages, 10, 4096},
      {"1 byte inserted, 10 places", TDamageKind::InsertBytes, 10, 1},
      {"100 bytes inserted, 3 places", TDamageKind::InsertBytes, 3, 100},
      {"1 byte removed, 10 places", TDamageKind::RemoveBytes, 10, 1},
      {"100 bytes removed, 3 places", TDamageKind::RemoveBytes, 3, 100},
      {"cut, another appended", TDamageKind::CutAndAppend, 1, 0},
  };
  constexpr uint32_t kSeeds = 5;
  std::printf(
      "| damage | untouched records recovered | stop at first damage (old) | voice records bit-exact | pictures "
      "exact after the key frame | spans | index (ms) | old index (ms) |\n|---|---|---|---|---|---|---|---|\n");
  for (const TDamagePlan& plan : plans) {
    TScore score;
    for (size_t s = 0; s < sessions.size(); ++s) {
      // The seed passed on differs for each pairing of seed and session: 31 for the first, 157 for
      // seed 5 on the third session.
      for (uint32_t seed = 1; seed <= kSeeds; ++seed)
        Score(sessions[s].second, originals[s], plan, seed * 31 + s, score);
    }
    // Percentages are pooled over the runs, so long sessions weigh more: 90 of 100 and 1 of 10
    // give 82.73 %, not 50 %. The floor of 1.0 turns a plan with no voice or no pictures into 0 %
    // instead of a division by zero.
    std::printf("| %s | %.2f %% | %.2f %% | %.2f %% | %.2f %% | %.1f | %.2f | %.2f |\n", plan.Name.c_str(),
                100 * score.Recovered / score.Untouched, 100 * score.OldRecovered / score.Untouched,
                100 * score.VoiceRecovered / std::max(1.0, score.Voice),
                100 * score.ShownExact / std::max(1.0, score.Shown), score.Spans / score.Runs,
                score.IndexMs / score.Runs, score.OldIndexMs / score.Runs);
  }

  return 0;
}
