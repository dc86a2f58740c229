// Resynchronisation past damage: a terminal session written by our writer,
// damaged as old disks, crashed recorders and lossy links damage files, is
// read again by the timeline, the walk, the frame rules and the seek engine.
// The records the damage left alone come back, pictures are exact from the
// next key frame on, and a clean recording never resynchronises.

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "core/Resync.h"
#include "core/SeekEngine.h"
#include "core/Timeline.h"
#include "core/TvrWriter.h"
#include "testkit/BmpBuild.h"
#include "testkit/DamageKit.h"

using namespace tvr;
using namespace tvr::test;

namespace {

class TTempFile {
 public:
  explicit TTempFile(const std::string& name)
      : FPath((std::filesystem::temp_directory_path() / ("tvr-resync-" + std::to_string(::getpid()) + "-" + name))
                  .string()) {}
  ~TTempFile() { std::filesystem::remove(FPath); }
  void Write(const std::vector<uint8_t>& bytes) const {
    std::FILE* f = std::fopen(FPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

uLong Crc(const std::vector<uint8_t>& bytes) {
  return crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
}

const TSessionFile& Session() {
  static const TSessionFile session = MakeTerminalSession(TSessionShape{});
  return session;
}

// Each record's key, and the picture on screen after each frame of it, as
// the frame rules show them.
struct TWalked {
  std::vector<std::string> Keys;
  std::map<std::string, uLong> PictureAfter;  // by key, for frames shown
  std::vector<std::pair<std::string, uLong>> Shown;
  size_t Spans = 0;
  std::optional<TWalkProblem> Problem;
};

TWalked Walk(const std::string& path, bool resync = true) {
  TFileStream stream(path, TFileStream::Share::Shared);
  TTimeline timeline;
  timeline.SetResync(resync);
  TRecordWalker walker(stream, timeline);
  TFrameSequence frames;
  TWalked walked;
  TRecord record;
  ReadStatus status;
  while ((status = walker.Next(record)) == ReadStatus::Ok) {
    const std::string key = RecordKey(record.Header, record.Payload.data(), record.Payload.size());
    walked.Keys.push_back(key);
    if (frames.Apply(record.Header, record.Payload) == TFrameSequence::TOutcome::Shown) {
      walked.PictureAfter[key] = Crc(frames.Picture());
      walked.Shown.emplace_back(key, Crc(frames.Picture()));
    }
  }
  walked.Spans = timeline.LostSpans().size();
  walked.Problem = walker.Problem();
  return walked;
}

bool Touched(const TWrittenRecord& r, const TDamaged& d) {
  for (const auto& [begin, end] : d.Touched) {
    if (begin < r.End && r.Offset < end) return true;
  }
  return false;
}

struct TDamageCase {
  TDamagePlan Plan;
  uint32_t Seed = 1;
};

class DamagedSession : public ::testing::TestWithParam<TDamageCase> {};

// Every record the damage left alone is read again (at least 99 of 100), and
// every picture shown of them is the one the undamaged recording shows.
TEST_P(DamagedSession, RecoversTheRecordsTheDamageLeftAlone) {
  const TSessionFile& session = Session();
  const TDamaged damaged = Damage(session, GetParam().Plan, GetParam().Seed);
  TTempFile clean("clean"), file("damaged");
  clean.Write(session.Bytes);
  file.Write(damaged.Bytes);
  const TWalked original = Walk(clean.Path());
  ASSERT_EQ(original.Spans, 0u);
  const TWalked walked = Walk(file.Path());

  std::multiset<std::string> recovered(walked.Keys.begin(), walked.Keys.end());
  std::vector<std::string> untouched;
  for (size_t i = 0; i < session.Records.size(); ++i) {
    if (!Touched(session.Records[i], damaged)) untouched.push_back(original.Keys[i]);
  }
  std::map<std::string, uLong> appendedPictures;
  if (!damaged.Appended.empty()) {
    TTempFile tail("tail");
    tail.Write({damaged.Bytes.begin() + damaged.AppendedAt, damaged.Bytes.end()});
    const TWalked appended = Walk(tail.Path());
    untouched.insert(untouched.end(), appended.Keys.begin(), appended.Keys.end());
    appendedPictures = appended.PictureAfter;
  }
  size_t found = 0;
  for (const std::string& key : untouched) {
    const auto it = recovered.find(key);
    if (it == recovered.end()) continue;
    recovered.erase(it);
    ++found;
  }
  EXPECT_GE(double(found), 0.99 * double(untouched.size())) << found << " of " << untouched.size();
  // Damage inside payloads leaves every header whole: nothing to pass over.
  if (GetParam().Plan.Kind == TDamageKind::SmashHeaders) EXPECT_GE(walked.Spans, 1u);

  // A picture shown after a record the original shows too is the original's.
  size_t compared = 0;
  for (const auto& [key, picture] : walked.Shown) {
    const auto mine = original.PictureAfter.find(key);
    const auto theirs = appendedPictures.find(key);
    if (theirs != appendedPictures.end()) {
      EXPECT_EQ(picture, theirs->second) << key;
      ++compared;
    } else if (mine != original.PictureAfter.end()) {
      EXPECT_EQ(picture, mine->second) << key;
      ++compared;
    }
  }
  EXPECT_GT(compared, walked.Shown.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(
    Generators, DamagedSession,
    ::testing::Values(TDamageCase{{"OneHeaderSmashed", TDamageKind::SmashHeaders, 1, 12}},
                      TDamageCase{{"TenHeadersSmashed", TDamageKind::SmashHeaders, 10, 12}, 2},
                      TDamageCase{{"HundredHeadersSmashed", TDamageKind::SmashHeaders, 100, 12}, 3},
                      TDamageCase{{"TwelveBytesOfGarbage", TDamageKind::Garbage, 5, 12}, 4},
                      TDamageCase{{"SixtyFourKiBOfGarbage", TDamageKind::Garbage, 1, 64 * 1024}, 5},
                      TDamageCase{{"FourKiBOfZeros", TDamageKind::Zeros, 3, 4096}, 6},
                      TDamageCase{{"PagesZeroed", TDamageKind::ZeroPages, 8, 4096}, 7},
                      TDamageCase{{"BytesInserted", TDamageKind::InsertBytes, 5, 7}, 8},
                      TDamageCase{{"BytesRemoved", TDamageKind::RemoveBytes, 5, 5}, 9},
                      TDamageCase{{"CutAndAppended", TDamageKind::CutAndAppend, 1, 0}, 10}),
    [](const auto& info) { return info.param.Plan.Name; });

// Recordings as our writer writes them never resynchronise: sessions of
// other shapes and seeds, records of every kind and size, a kind nobody
// knows.
TEST(Resync, CleanRecordingsNeverResynchronise) {
  std::vector<std::vector<uint8_t>> files;
  for (uint32_t seed = 11; seed < 14; ++seed) {
    TSessionShape shape;
    shape.Seconds = 20;
    shape.Seed = seed;
    shape.KeyEvery = int(seed % 5) + 1;
    files.push_back(MakeTerminalSession(shape).Bytes);
  }
  TTvrWriter odd;
  std::mt19937 random(5);
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> payload(random() % 300);
    for (uint8_t& b : payload) b = static_cast<uint8_t>(random());
    const int32_t kinds[] = {rkVoice, 7, rkDeltaFrame, -1};
    odd.AddRaw(kinds[random() % 4], int32_t(random() % 100), payload);
  }
  files.push_back(odd.Bytes());
  for (size_t i = 0; i < files.size(); ++i) {
    TTempFile file("clean" + std::to_string(i));
    file.Write(files[i]);
    TFileStream stream(file.Path(), TFileStream::Share::Shared);
    TTimeline timeline;
    timeline.Extend(stream);
    EXPECT_TRUE(timeline.LostSpans().empty()) << i;
    EXPECT_TRUE(timeline.ReachedEnd()) << i;
    EXPECT_EQ(timeline.Count(), RecordsOf(files[i]).size()) << i;
  }
}

// One smashed header: the span names the bytes lost and why, the records
// after it start later by the time estimated for it, and the deltas after it
// wait for the next key frame (the last good picture stays) while voice
// goes on at once. Without resynchronisation the walk stops there, as before.
TEST(Resync, SmashedHeaderIsPassedOverAndDeltasWaitForTheKeyFrame) {
  const TBmpLayout layout{.Width = 8, .Height = 4};
  TTvrWriter w;
  w.AddKeyFrame(MakePatternBmp(layout, 1), 100);                               // 0
  w.AddDeltaFrame(MakePatternBmp(layout, 1), MakePatternBmp(layout, 2), 100);  // 1
  const int64_t smashed = int64_t(w.Bytes().size());
  w.AddDeltaFrame(MakePatternBmp(layout, 2), MakePatternBmp(layout, 3), 100);  // lost
  const int64_t resumed = int64_t(w.Bytes().size());
  w.AddDeltaFrame(MakePatternBmp(layout, 3), MakePatternBmp(layout, 4), 100);  // 2: waits
  w.AddVoice(std::vector<uint8_t>(650, 7), 100);                               // 3: heard
  w.AddKeyFrame(MakePatternBmp(layout, 5), 100);                               // 4
  w.AddDeltaFrame(MakePatternBmp(layout, 5), MakePatternBmp(layout, 6), 100);  // 5
  std::vector<uint8_t> bytes = w.Bytes();
  for (int i = 0; i < 12; ++i) bytes[size_t(smashed + i)] = static_cast<uint8_t>(0xa5 ^ (i * 37));
  TTempFile file("smashed");
  file.Write(bytes);

  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TTimeline timeline;
  timeline.Extend(stream);
  ASSERT_EQ(timeline.LostSpans().size(), 1u);
  const TLostSpan& span = timeline.LostSpans()[0];
  EXPECT_EQ(span.Offset, smashed);
  EXPECT_EQ(span.ResumeOffset, resumed);
  EXPECT_EQ(span.Record, 2u);
  EXPECT_EQ(span.StartMs, 200);
  // 200 ms over the bytes before it, at that rate for the bytes lost.
  const int64_t expectMs = ((resumed - smashed) * 200 + smashed / 2) / smashed;
  EXPECT_EQ(span.LostMs, expectMs);
  EXPECT_EQ(timeline[2].StartMs, 200 + expectMs);
  EXPECT_EQ(timeline.Count(), 6u);
  EXPECT_TRUE(timeline.ReachedEnd());
  EXPECT_FALSE(timeline.Problem());
  EXPECT_EQ(timeline.SpanBefore(2), &span);
  EXPECT_TRUE(timeline[2].Header.AfterLoss);
  EXPECT_FALSE(timeline[5].Header.AfterLoss);

  TRecordWalker walker(stream, timeline);
  TFrameSequence frames;
  TRecord record;
  std::vector<TFrameSequence::TOutcome> outcomes;
  std::vector<std::vector<uint8_t>> pictures;
  while (walker.Next(record) == ReadStatus::Ok) {
    outcomes.push_back(frames.Apply(record.Header, record.Payload));
    pictures.push_back(frames.Picture());
  }
  using O = TFrameSequence::TOutcome;
  EXPECT_EQ(outcomes, (std::vector<O>{O::Shown, O::Shown, O::Failed, O::Skipped, O::Shown, O::Shown}));
  EXPECT_EQ(pictures[2], MakePatternBmp(layout, 2));  // the last good picture stays
  EXPECT_EQ(pictures[5], MakePatternBmp(layout, 6));

  // The seek engine shows the same.
  TSeekEngine engine(file.Path());
  for (size_t frame = 0; frame < engine.FrameCount(); ++frame) {
    const size_t recordIndex = engine.Frame(frame).Record;
    EXPECT_EQ(engine.PictureOfFrame(frame).Bmp, pictures[recordIndex]) << frame;
  }

  TTimeline strict;
  strict.SetResync(false);
  TFileStream again(file.Path(), TFileStream::Share::Shared);
  EXPECT_EQ(strict.Extend(again), 2u);
  ASSERT_TRUE(strict.Problem());
  EXPECT_EQ(strict.Problem()->Offset, smashed);
}

// Spans in the index of a long recording: offsets and starts worked out from
// the anchors, and read again from the file after a chunk was let go, land
// on the records as written; RecordAt finds them.
TEST(Resync, SpansHoldAcrossChunksLetGo) {
  TTvrWriter w;
  constexpr int kRecords = 140000;
  for (int i = 0; i < kRecords; ++i) w.AddVoice(std::vector<uint8_t>(65, uint8_t(i)), 10 + i % 7);
  std::vector<uint8_t> bytes = w.Bytes();
  const std::vector<TWrittenRecord> written = RecordsOf(bytes);
  const std::set<size_t> smashed = {100, 70000, 70005, 131071};
  for (size_t r : smashed) {
    for (int i = 0; i < 12; ++i) bytes[size_t(written[r].Offset + i)] = uint8_t(0xf0 + i);
  }
  TTempFile file("chunks");
  file.Write(bytes);
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TTimeline kept, letGo;
  letGo.KeepChunks(1);
  kept.Extend(stream);
  letGo.Extend(stream);
  ASSERT_EQ(kept.LostSpans().size(), smashed.size());
  ASSERT_EQ(kept.Count(), size_t(kRecords) - smashed.size());
  size_t index = 0;
  for (size_t r = 0; r < written.size(); ++r) {
    if (smashed.count(r)) continue;
    const TTimelineRecord a = kept[index], b = letGo[index];
    ASSERT_EQ(a.Offset, written[r].Offset) << r;
    ASSERT_EQ(b.Offset, a.Offset) << r;
    ASSERT_EQ(b.StartMs, a.StartMs) << r;
    ASSERT_EQ(kept.RecordAt(a.StartMs), index) << r;
    ASSERT_EQ(letGo.RecordAt(a.StartMs), index) << r;
    ++index;
  }
  EXPECT_LE(letGo.ChunksInMemory(), 1u);
}

// Damage at the end with nothing after it stops the walk there, as it always
// did; zeros where a header should be are named as such.
TEST(Resync, DamageWithNothingAfterItStopsTheWalk) {
  TTvrWriter w;
  w.AddVoice(std::vector<uint8_t>(650, 1), 40);
  w.AddVoice(std::vector<uint8_t>(650, 2), 40);
  std::vector<uint8_t> bytes = w.Bytes();
  bytes.resize(bytes.size() + 8192, 0);
  TTempFile file("zeros");
  file.Write(bytes);
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TTimeline timeline;
  EXPECT_EQ(timeline.Extend(stream), 2u);
  ASSERT_TRUE(timeline.Problem());
  EXPECT_EQ(timeline.Problem()->Kind, TWalkProblem::TKind::ZeroHeader);
  EXPECT_EQ(timeline.Problem()->Offset, 2 * (12 + 650));
  EXPECT_TRUE(timeline.LostSpans().empty());
  // Asked again, the damaged tail is not searched again, and the answer holds.
  EXPECT_EQ(timeline.Extend(stream), 0u);
  EXPECT_EQ(timeline.Problem()->Kind, TWalkProblem::TKind::ZeroHeader);
}

// The search reads a megabyte of random bytes without finding a chain in it,
// and finds the records after it.
TEST(Resync, SearchPassesOverGarbageToTheRecordsAfterIt) {
  std::mt19937 random(3);
  std::vector<uint8_t> bytes(1 << 20);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  const std::vector<uint8_t>& session = Session().Bytes;
  bytes.insert(bytes.end(), session.begin(), session.begin() + 200000);
  TTempFile file("garbage");
  file.Write(bytes);
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TResyncScanner scanner(stream);
  EXPECT_EQ(scanner.Find(1, int64_t(bytes.size())), int64_t(1) << 20);
}

}  // namespace
