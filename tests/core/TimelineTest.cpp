// The timeline from record headers: start times as the pacing rules count
// them, key frames, voice spans, the problem that stops the walk, and a file
// that grows while it is indexed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/RecordWalker.h"
#include "core/FrameIndex.h"
#include "core/Timeline.h"
#include "core/TvrWriter.h"

using namespace tvr;

namespace {

class TTempFile {
 public:
  explicit TTempFile(const std::string& name)
      : FPath((std::filesystem::temp_directory_path() / ("tvr-timeline-" + std::to_string(::getpid()) + "-" + name))
                  .string()) {}
  ~TTempFile() { std::filesystem::remove(FPath); }
  void Write(const std::vector<uint8_t>& bytes, const char* mode = "wb") const {
    std::FILE* f = std::fopen(FPath.c_str(), mode);
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

std::vector<uint8_t> Filler(size_t n) { return std::vector<uint8_t>(n, 0x33); }

TEST(Timeline, StartTimesKeyFramesAndVoice) {
  TTvrWriter w;
  w.AddRaw(rkKeyFrame, 100, Filler(10));   // 0
  w.AddVoice(Filler(650), 400);            // 100: ten blocks
  w.AddRaw(rkDeltaFrame, -50, Filler(3));  // 500: waits 0
  w.AddRaw(7, 25, Filler(1));              // 500
  w.AddVoice(Filler(65 * 2 + 7), 0);       // 525: two whole blocks, a tail
  w.AddRaw(rkKeyFrame, 75, Filler(4));     // 525
  TTempFile file("times");
  file.Write(w.Bytes());
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TTimeline timeline;
  EXPECT_EQ(timeline.Extend(stream), 6u);
  EXPECT_TRUE(timeline.ReachedEnd());
  EXPECT_FALSE(timeline.Problem());

  std::vector<int64_t> starts;
  for (size_t i = 0; i < timeline.Count(); ++i) starts.push_back(timeline[i].StartMs);
  EXPECT_EQ(starts, (std::vector<int64_t>{0, 100, 500, 500, 525, 525}));
  EXPECT_EQ(timeline.DurationMs(), 600);
  EXPECT_EQ(timeline.KeyFrames(), (std::vector<size_t>{0, 5}));
  ASSERT_EQ(timeline.Voice().size(), 2u);
  EXPECT_EQ(timeline.Voice()[0].Record, 1u);
  EXPECT_EQ(timeline.Voice()[0].Samples, 3200);
  EXPECT_EQ(timeline.Voice()[1].FirstSample, 3200);
  EXPECT_EQ(timeline.Voice()[1].Samples, 640);
  EXPECT_EQ(timeline.NegativeDelays(), 1);
  EXPECT_EQ(timeline.FirstNegativeDelay(), 2u);
  EXPECT_EQ(timeline.EndOffset(), int64_t(w.Bytes().size()));

  // The record on screen at a moment is the last one started by then; with
  // equal starts, the last of them.
  EXPECT_EQ(timeline.RecordAt(-1), TTimeline::npos);
  EXPECT_EQ(timeline.RecordAt(0), 0u);
  EXPECT_EQ(timeline.RecordAt(499), 1u);
  EXPECT_EQ(timeline.RecordAt(500), 3u);
  EXPECT_EQ(timeline.RecordAt(100000), 5u);
}

TEST(Timeline, StopsAtTheFirstProblemWithItsText) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Tail;  // after one whole 65-byte voice record
    const char* Text;
  };
  TTvrWriter bad;
  bad.AddRawHeader(rkKeyFrame, 40, -7, {});
  TTvrWriter past;
  past.AddRawHeader(rkDeltaFrame, 40, 1000, Filler(10));
  const std::vector<TCase> cases = {
      {"header", {101, 0, 0, 0, 40}, "truncated record header (5 of 12 bytes)"},
      {"negative", bad.Bytes(), "negative record size -7"},
      {"past", past.Bytes(), "record size 1000 runs past the end of the file (10 bytes left)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTvrWriter w;
    w.AddVoice(Filler(65), 40);
    std::vector<uint8_t> bytes = w.Bytes();
    bytes.insert(bytes.end(), c.Tail.begin(), c.Tail.end());
    TTempFile file(c.Name);
    file.Write(bytes);
    TFileStream stream(file.Path(), TFileStream::Share::Shared);
    TTimeline timeline;
    EXPECT_EQ(timeline.Extend(stream), 1u);
    ASSERT_TRUE(timeline.Problem());
    EXPECT_EQ(timeline.Problem()->Offset, 77);
    EXPECT_EQ(timeline.Problem()->Text(), c.Text);
    EXPECT_FALSE(timeline.ReachedEnd());
  }
}

// A recording in progress: the index goes on from where it stopped, and a
// record that was cut short when first seen is taken once it is whole.
TEST(Timeline, FollowsAGrowingFile) {
  TTvrWriter first;
  first.AddRaw(rkKeyFrame, 100, Filler(50));
  first.AddVoice(Filler(65), 40);
  TTvrWriter second;
  second.AddRaw(rkDeltaFrame, 60, Filler(20));
  const std::vector<uint8_t>& more = second.Bytes();

  TTempFile file("growing");
  file.Write(first.Bytes());
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TRecord record;
  ASSERT_EQ(walker.Next(record), ReadStatus::Ok);
  ASSERT_EQ(walker.Next(record), ReadStatus::Ok);
  EXPECT_EQ(walker.Next(record), ReadStatus::EndOfFile);

  file.Write({more.begin(), more.begin() + 20}, "ab");  // the header and part of the payload
  EXPECT_EQ(walker.Next(record), ReadStatus::SizePastEnd);
  file.Write({more.begin() + 20, more.end()}, "ab");
  ASSERT_EQ(walker.Next(record), ReadStatus::Ok);
  EXPECT_EQ(record.Header.Kind, rkDeltaFrame);
  EXPECT_EQ(record.StartMs, 140);
  EXPECT_EQ(record.Payload, Filler(20));
  EXPECT_EQ(walker.Next(record), ReadStatus::EndOfFile);
  EXPECT_EQ(timeline.Count(), 3u);
  EXPECT_EQ(timeline.DurationMs(), 200);
}

// Many small records are indexed through the read-ahead window, and the
// walker extends the index step by step as it goes.
TEST(Timeline, ManySmallRecords) {
  TTvrWriter w;
  for (int i = 0; i < 10000; ++i) w.AddRaw(i % 3 == 0 ? 9 : rkVoice, 1, Filler(size_t(i % 5)));
  TTempFile file("many");
  file.Write(w.Bytes());
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TRecord record;
  int64_t count = 0;
  while (walker.Next(record, TPayloads::None) == ReadStatus::Ok) {
    EXPECT_EQ(record.StartMs, count);
    ++count;
  }
  EXPECT_EQ(count, 10000);
  EXPECT_TRUE(timeline.ReachedEnd());
  EXPECT_EQ(timeline.DurationMs(), 10000);
}

// The index keeps offsets and starts for a few records only and works the
// rest out; every record, kind and moment must come out as written, across
// anchors and chunks, with kinds of any 32-bit value and waits of every sign.
TEST(Timeline, CompactIndexGivesBackEveryRecord) {
  const int32_t kinds[] = {rkKeyFrame, rkDeltaFrame, rkVoice, 7, -128, 127, 128, INT32_MIN, INT32_MAX, -1};
  const int32_t delays[] = {0, 5, -3, 0, 0, 40, INT32_MIN, 1, 0, 17, 0};
  TTvrWriter w;
  std::vector<TTimelineRecord> expected;
  int64_t offset = 0, start = 0;
  constexpr int kRecords = 70'000;  // past the first chunk
  for (int i = 0; i < kRecords; ++i) {
    const TRecordHeader header{kinds[i % 10], delays[i % 11], i % 7};
    expected.push_back(TTimelineRecord{offset, start, header});
    w.AddRaw(header.Kind, header.Delay, Filler(size_t(header.Size)));
    offset += 12 + header.Size;
    start += std::max(0, header.Delay);
  }
  TTempFile file("compact");
  file.Write(w.Bytes());
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TTimeline timeline;
  ASSERT_EQ(timeline.Extend(stream), size_t(kRecords));
  for (size_t i = 0; i < expected.size(); i += (i < 200 ? 1 : 97)) {
    const TTimelineRecord r = timeline[i];
    ASSERT_EQ(r.Offset, expected[i].Offset) << i;
    ASSERT_EQ(r.StartMs, expected[i].StartMs) << i;
    ASSERT_EQ(r.Header.Kind, expected[i].Header.Kind) << i;
    ASSERT_EQ(r.Header.Delay, expected[i].Header.Delay) << i;
    ASSERT_EQ(r.Header.Size, expected[i].Header.Size) << i;
  }
  // The last record that started by each moment, zero waits included.
  for (int64_t ms : {int64_t(-1), int64_t(0), int64_t(4), int64_t(5), int64_t(46), start - 1, start, start + 9}) {
    const auto after = std::upper_bound(expected.begin(), expected.end(), ms,
                                        [](int64_t t, const TTimelineRecord& r) { return t < r.StartMs; });
    const size_t want = after == expected.begin() ? TTimeline::npos : size_t(after - expected.begin()) - 1;
    EXPECT_EQ(timeline.RecordAt(ms), want) << ms;
  }
}

// A timeline that keeps the details of one chunk at a time lets go of the
// others and reads them again from the file when asked: every record comes
// out as written, in any order, and what is kept stays one chunk's worth.
TEST(Timeline, ChunksLetGoAreReadAgain) {
  TTvrWriter w;
  std::vector<TTimelineRecord> expected;
  int64_t offset = 0, start = 0;
  size_t frames = 0, odd = 0;
  constexpr int kRecords = 3 * 65'536 + 100;
  for (int i = 0; i < kRecords; ++i) {
    const int32_t kind = i % 5 == 0 ? rkKeyFrame : i % 5 == 1 ? rkVoice : i % 5 == 2 ? 300 : rkDeltaFrame;
    const TRecordHeader header{kind, i % 4 == 0 ? 3 : 0, i % 3};
    frames += IsFrameKind(kind) ? 1 : 0;
    odd += kind == 300 ? 1 : 0;
    expected.push_back(TTimelineRecord{offset, start, header});
    w.AddRaw(header.Kind, header.Delay, Filler(size_t(header.Size)));
    offset += 12 + header.Size;
    start += header.Delay;
  }
  TTempFile file("letgo");
  file.Write(w.Bytes());
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TTimeline timeline;
  timeline.KeepChunks(1);
  ASSERT_EQ(timeline.Extend(stream), size_t(kRecords));
  EXPECT_EQ(timeline.ChunksInMemory(), 1u);
  EXPECT_EQ(timeline.FrameRecords(), frames);
  EXPECT_EQ(timeline.OddRecords(), odd);
  EXPECT_EQ(timeline.FirstOddRecordOffset(), expected[2].Offset);
  for (size_t step = 0; step < expected.size(); step += 4099) {
    // Back and forth between the first chunk and the last.
    for (const size_t i : {step, expected.size() - 1 - step}) {
      const TTimelineRecord r = timeline[i];
      ASSERT_EQ(r.Offset, expected[i].Offset) << i;
      ASSERT_EQ(r.StartMs, expected[i].StartMs) << i;
      ASSERT_EQ(r.Header.Kind, expected[i].Header.Kind) << i;
      ASSERT_EQ(r.Header.Size, expected[i].Header.Size) << i;
      ASSERT_EQ(r.Header.Delay, expected[i].Header.Delay) << i;
    }
  }
  EXPECT_EQ(timeline.ChunksInMemory(), 1u);
  for (int64_t ms : {int64_t(-1), int64_t(0), int64_t(3), start / 2, start - 1, start}) {
    const auto after = std::upper_bound(expected.begin(), expected.end(), ms,
                                        [](int64_t t, const TTimelineRecord& r) { return t < r.StartMs; });
    const size_t want = after == expected.begin() ? TTimeline::npos : size_t(after - expected.begin()) - 1;
    EXPECT_EQ(timeline.RecordAt(ms), want) << ms;
  }
  // A walk over it reads every record in order.
  TRecordWalker walker(stream, timeline);
  TRecord record;
  size_t walked = 0;
  while (walker.Next(record, TPayloads::None) == ReadStatus::Ok) {
    ASSERT_EQ(record.Offset, expected[walked].Offset);
    ++walked;
  }
  EXPECT_EQ(walked, expected.size());
}

// The seek engine's packed frame index says of every frame what the
// timeline says: across blocks, records between frames, waits of zero and
// less, sizes of zero, and a file that grows between two extensions.
TEST(FrameIndex, SaysWhatTheTimelineSaysOfEveryFrame) {
  std::mt19937 random(7);
  auto make = [&](int records) {
    TTvrWriter w;
    for (int i = 0; i < records; ++i) {
      const int pick = int(random() % 10);
      const int32_t delay = pick == 0 ? -int32_t(random() % 100) : pick < 4 ? 0 : int32_t(random() % 5000);
      if (pick == 9) {
        w.AddVoice(Filler(65 * (random() % 3)), delay);
      } else if (pick == 8) {
        w.AddRaw(7, delay, Filler(random() % 20));
      } else {
        w.AddRaw(pick < 2 ? rkKeyFrame : rkDeltaFrame, delay, Filler(pick == 3 ? 0 : random() % 3000));
      }
    }
    return w.Bytes();
  };
  TTempFile file("index");
  file.Write(make(700));
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TTimeline timeline;
  TFrameIndex index;
  timeline.Extend(stream);
  index.Extend(timeline);
  file.Write(make(500), "ab");
  timeline.Extend(stream);
  index.Extend(timeline);

  std::vector<TFrameEntry> frames;
  std::vector<size_t> keys;
  int64_t cost = 0;
  for (size_t i = 0; i < timeline.Count(); ++i) {
    const TTimelineRecord r = timeline[i];
    if (!IsFrameKind(r.Header.Kind)) continue;
    if (r.Header.Kind == rkKeyFrame) keys.push_back(frames.size());
    frames.push_back(
        {i, r.Offset, r.StartMs, r.Header.Kind, r.Header.Size, r.Header.Size + TFrameIndex::kFrameCost, cost});
    cost += r.Header.Size + TFrameIndex::kFrameCost;
  }
  ASSERT_GT(frames.size(), 4 * TFrameIndex::kBlockFrames);
  ASSERT_EQ(index.Count(), frames.size());
  EXPECT_EQ(index.TotalCost(), cost);
  for (size_t f = 0; f < frames.size(); ++f) {
    const TFrameEntry got = index[f], want = frames[f];
    ASSERT_TRUE(got.Record == want.Record && got.Offset == want.Offset && got.StartMs == want.StartMs &&
                got.Kind == want.Kind && got.Size == want.Size && got.Cost == want.Cost &&
                got.CostBefore == want.CostBefore)
        << "frame " << f;
    const size_t key = std::upper_bound(keys.begin(), keys.end(), f) == keys.begin()
                           ? TFrameIndex::npos
                           : *(std::upper_bound(keys.begin(), keys.end(), f) - 1);
    EXPECT_EQ(index.KeyFrameAtOrBefore(f), key) << "frame " << f;
    for (const int64_t ms : {want.StartMs - 1, want.StartMs, want.StartMs + 1}) {
      size_t last = TFrameIndex::npos;
      for (size_t g = 0; g < frames.size() && frames[g].StartMs <= ms; ++g) last = g;
      EXPECT_EQ(index.FrameAt(ms), last) << ms << " ms";
    }
  }
}

// Millions of tiny frames cost the index a few bytes each.
TEST(FrameIndex, ATinyFrameCostsAFewBytes) {
  TTvrWriter w;
  w.AddRaw(rkKeyFrame, 40, Filler(100));
  constexpr int kDeltas = 300'000;
  for (int i = 0; i < kDeltas; ++i) w.AddRaw(rkDeltaFrame, i % 3, Filler(i % 40));
  TTempFile file("tiny");
  file.Write(w.Bytes());
  TFileStream stream(file.Path(), TFileStream::Share::Shared);
  TTimeline timeline;
  timeline.Extend(stream);
  TFrameIndex index;
  index.Extend(timeline);
  ASSERT_EQ(index.Count(), size_t(kDeltas + 1));
  EXPECT_LT(index.HeldBytes(), size_t(kDeltas) * 8 + (size_t(1) << 20));
}

}  // namespace
