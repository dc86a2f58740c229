// The seek engine against playing from the start: for every frame record,
// the picture at its start and 1 ms before it must be the bytes the
// worker's rules give when every record before is played in order, damage
// included; whatever order the seeks come in, with checkpoints built, being
// built, not built, or squeezed into a tiny budget, and in a file that grows.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/BmpCheck.h"
#include "core/DesktopUnZip.h"
#include "core/SeekEngine.h"
#include "core/TvrWriter.h"

using namespace tvr;
using Bytes = std::vector<uint8_t>;

namespace {

// A 24-bit bottom-up BMP file whose pixels follow seed.
Bytes MakeBmp(int width, int height, uint32_t seed) {
  const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
  const uint32_t pixels = stride * uint32_t(height);
  Bytes b(54 + pixels);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  b[26] = 1, b[28] = 24;
  put32(34, pixels);
  for (uint32_t i = 0; i < pixels; ++i) b[54 + i] = uint8_t((i * 7 + seed * 13) ^ (i >> 5));
  return b;
}

// A typed line: a few bytes of some rows change.
Bytes Typed(Bytes bmp, int step) {
  for (int r = 0; r < 3; ++r) {
    for (int i = 0; i < 6; ++i) {
      uint8_t& px = bmp[54 + size_t((step * 5 + r * 97 + i) % (bmp.size() - 54))];
      px = uint8_t(px + 17 + step);
    }
  }
  return bmp;
}

struct TRecordingCase {
  const char* Name;
  std::function<Bytes()> Make;
};

void PrintTo(const TRecordingCase& c, std::ostream* os) { *os << c.Name; }

Bytes TypingSession(int frames, int keyEvery, int32_t delay) {
  TTvrWriter w;
  Bytes cur = MakeBmp(61, 37, 1);
  w.AddKeyFrame(cur, delay);
  for (int f = 1; f < frames; ++f) {
    if (keyEvery > 0 && f % keyEvery == 0) {
      cur = MakeBmp(61, 37, uint32_t(f));
      w.AddKeyFrame(cur, delay);
    } else {
      Bytes next = Typed(cur, f);
      w.AddDeltaFrame(cur, next, delay);
      cur = std::move(next);
    }
    if (f % 4 == 0) w.AddVoice(Bytes(130, uint8_t(f)), 0);  // voice between frames takes no time
  }
  return w.Bytes();
}

// Every way a frame fails, and what the player then does, with waits that
// are negative or zero (frames sharing a start).
Bytes DamagedSession() {
  TTvrWriter w;
  const Bytes a = MakeBmp(23, 11, 1), b = Typed(a, 1), c = Typed(b, 2);
  w.AddDeltaFrame(a, b, 40);  // before any key frame: no picture, no failure
  w.AddKeyFrame(a, 40);
  w.AddDeltaFrame(a, b, 40);
  w.AddRaw(rkDeltaFrame, 40, {0x78, 0x9c, 0xff, 0xff, 0xff, 0x00, 0x12});  // not zlib
  w.AddDeltaFrame(b, c, 40);                                               // passed over
  w.AddKeyFrame(b, -5);                                                    // waits 0
  w.AddDeltaFrame(b, c, 0);                                                // shares the start
  Bytes noPlanes = c;
  noPlanes[26] = 0;
  w.AddDeltaFrame(c, noPlanes, 40);  // not a displayable image
  w.AddDeltaFrame(noPlanes, c, 40);  // passed over
  {
    Bytes cut = ZlibCompress(MakeBmp(23, 11, 9));
    cut.resize(cut.size() / 2);
    w.AddRaw(rkKeyFrame, 40, cut);  // part of an image
  }
  w.AddRaw(rkKeyFrame, 40, {1, 2, 3, 4, 5, 6, 7, 8});  // a key frame of garbage
  w.AddDeltaFrame(b, c, 40);                           // passed over
  w.AddRaw(7, 40, {1, 2, 3});                          // a kind nobody knows
  const Bytes wide = MakeBmp(53, 9, 5);
  w.AddKeyFrame(wide, 40);
  w.AddDeltaFrame(wide, Typed(wide, 3), 40);
  w.AddRaw(rkKeyFrame, 40, ZlibCompress(Bytes{}));  // an empty image: no picture, no failure
  w.AddDeltaFrame(wide, Typed(wide, 4), 40);
  w.AddKeyFrame(c, 40);
  for (int f = 0; f < 30; ++f) w.AddDeltaFrame(c, Typed(c, f), 40);
  return w.Bytes();
}

const TRecordingCase kRecordings[] = {
    {"KeyFrameAtStartOnly", [] { return TypingSession(160, 0, 40); }},
    {"KeyFrameEvery25", [] { return TypingSession(160, 25, 40); }},
    {"Damaged", DamagedSession},
};

struct TPlayed {
  std::vector<int64_t> Starts;  // of each frame record
  std::vector<Bytes> Pictures;  // after each frame record
};

// Playing from the start by the worker's rules, restated here on their own.
TPlayed Play(const Bytes& recording) {
  TPlayed played;
  TDesktopUnZip unzip;
  bool awaitKeyFrame = false;
  Bytes shown;
  int64_t clock = 0;
  for (size_t at = 0; recording.size() - at >= kRecordHeaderSize;) {
    uint8_t head[kRecordHeaderSize];
    std::memcpy(head, recording.data() + at, kRecordHeaderSize);
    const TRecordHeader h = ParseRecordHeader(head);
    const uint8_t* payload = recording.data() + at + kRecordHeaderSize;
    at += kRecordHeaderSize + size_t(h.Size);
    if (IsFrameKind(h.Kind)) {
      if (h.Kind == rkKeyFrame || !awaitKeyFrame) {
        try {
          unzip.DecodePayload(h.Kind, payload, h.Size);
          const TMemoryStream& image = unzip.Frame();
          // A key frame cut short shows the rows it holds.
          const TPixelData rows = unzip.ImageCutShort() ? TPixelData::MayEndEarly : TPixelData::Whole;
          if (image.Size() > 0 && !CheckBmp(image.Data(), size_t(image.Size()), rows).Ok()) {
            throw std::runtime_error("bmp");
          }
          shown.assign(image.Data(), image.Data() + image.Size());
          awaitKeyFrame = false;
        } catch (const std::exception&) {
          awaitKeyFrame = true;
          unzip.Reset();
        }
      }
      played.Starts.push_back(clock);
      played.Pictures.push_back(shown);
    }
    clock += std::max(h.Delay, 0);
  }
  return played;
}

// The picture playing shows at ms: after the last frame started by then.
const Bytes* PlayedAt(const TPlayed& played, int64_t ms) {
  const auto after = std::upper_bound(played.Starts.begin(), played.Starts.end(), ms);
  if (after == played.Starts.begin()) return nullptr;
  return &played.Pictures[size_t(after - played.Starts.begin()) - 1];
}

std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("tvr-seek-" + std::to_string(::getpid()) + "-" + name)).string();
}

void Save(const std::string& path, const Bytes& bytes, size_t count) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, count, f), count);
  std::fclose(f);
}

// Each moment at and just before every frame's start, before the first
// frame and past the end.
std::vector<int64_t> Moments(const TPlayed& played) {
  std::vector<int64_t> moments = {-1, 0, played.Starts.back() + 100000};
  for (const int64_t start : played.Starts) {
    moments.push_back(start);
    moments.push_back(start - 1);
  }
  return moments;
}

// Each moment lent first, then copied or handed over: the lent picture is
// the same, and lending keeps it where it is (the seek after it to the same
// moment applies nothing, even where pictures are handed over).
void ExpectSeeks(TSeekEngine& engine, const TPlayed& played, const std::vector<int64_t>& moments) {
  for (const int64_t ms : moments) {
    const TStillView view = engine.ViewAt(ms);
    const Bytes lent(view.Bmp.begin(), view.Bmp.end());
    const TStill still = engine.PictureAt(ms);
    EXPECT_EQ(view.Frame, still.Frame) << "at " << ms << " ms";
    const Bytes* expected = PlayedAt(played, ms);
    if (!expected) {
      EXPECT_EQ(still.Frame, TStill::npos) << "at " << ms << " ms";
      EXPECT_TRUE(still.Bmp.empty());
      EXPECT_TRUE(lent.empty());
      continue;
    }
    ASSERT_NE(still.Frame, TStill::npos) << "at " << ms << " ms";
    EXPECT_LE(still.StartMs, ms);
    EXPECT_TRUE(still.Bmp == *expected) << "at " << ms << " ms, frame " << still.Frame;
    EXPECT_TRUE(lent == *expected) << "lent at " << ms << " ms, frame " << still.Frame;
    EXPECT_EQ(view.StartMs, still.StartMs);
    EXPECT_EQ(view.CutShort, still.CutShort);
    EXPECT_EQ(engine.LastRoute().From, TSeekRoute::TFrom::LastSeek) << "at " << ms << " ms";
    EXPECT_EQ(engine.LastRoute().FramesApplied, 0u) << "at " << ms << " ms";
  }
}

// HandedOver: built, and every seek's picture handed over rather than kept
// (the next seek starts again from a checkpoint or key frame).
enum class TCheckpoints { Built, BeingBuilt, None, TinyBudget, HandedOver };

struct TSeekCase {
  const char* Name;
  TCheckpoints Checkpoints;
};

class Seeking : public ::testing::TestWithParam<std::tuple<TRecordingCase, TSeekCase>> {};

TEST_P(Seeking, GivesWhatPlayingFromTheStartShows) {
  const auto& [recording, mode] = GetParam();
  const Bytes bytes = recording.Make();
  const TPlayed played = Play(bytes);
  const std::string path = TempPath(std::string(recording.Name) + mode.Name);
  Save(path, bytes, bytes.size());
  TSeekOptions options;
  options.MinSpacing = 6 * 1024;  // checkpoints every few frames of these small pictures
  options.BuildCheckpoints = mode.Checkpoints != TCheckpoints::None;
  // Room for two or three checkpoints of these pictures: the store thins.
  if (mode.Checkpoints == TCheckpoints::TinyBudget)
    options.BudgetBytes = 3 * 1024;
  else if (options.BuildCheckpoints)
    options.BudgetBytes = 1 << 20;
  if (mode.Checkpoints == TCheckpoints::HandedOver) options.KeepPictureBytes = 0;
  {
    TSeekEngine engine(path, options);
    if (mode.Checkpoints != TCheckpoints::BeingBuilt) engine.WaitForCheckpoints();

    std::vector<int64_t> moments = Moments(played);
    ExpectSeeks(engine, played, moments);  // forwards
    std::reverse(moments.begin(), moments.end());
    ExpectSeeks(engine, played, moments);  // backwards
    std::shuffle(moments.begin(), moments.end(), std::mt19937(20240611));
    ExpectSeeks(engine, played, moments);

    engine.WaitForCheckpoints();
    const TCheckpointProgress progress = engine.Progress();
    EXPECT_EQ(progress.Error, "");
    EXPECT_LE(progress.PeakBytes, progress.Budget);
    if (options.BuildCheckpoints) {
      EXPECT_EQ(progress.FramesPassed, engine.FrameCount());
    }
  }
  std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Recordings, Seeking,
                         ::testing::Combine(::testing::ValuesIn(kRecordings),
                                            ::testing::Values(TSeekCase{"Built", TCheckpoints::Built},
                                                              TSeekCase{"BeingBuilt", TCheckpoints::BeingBuilt},
                                                              TSeekCase{"None", TCheckpoints::None},
                                                              TSeekCase{"TinyBudget", TCheckpoints::TinyBudget},
                                                              TSeekCase{"HandedOver", TCheckpoints::HandedOver})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) + "_" + std::get<1>(info.param).Name;
                         });

// Reaching any frame costs one start (checkpoint, key frame, the last seek)
// and a run of frames bounded by the spacing; without checkpoints, no more
// than playing from the last key frame.
TEST(SeekRoute, IsBoundedByTheSpacingOrTheLastKeyFrame) {
  for (const int keyEvery : {0, 25}) {
    SCOPED_TRACE(keyEvery);
    const Bytes bytes = TypingSession(400, keyEvery, 40);
    const std::string path = TempPath("route" + std::to_string(keyEvery));
    Save(path, bytes, bytes.size());
    TSeekEngine built(path, TSeekOptions{.BudgetBytes = 64 * 1024, .MinSpacing = 6 * 1024});
    TSeekEngine none(path, TSeekOptions{.BuildCheckpoints = false});
    built.WaitForCheckpoints();
    const TCheckpointProgress progress = built.Progress();
    int64_t largest = 0;
    for (size_t f = 0; f < built.FrameCount(); ++f) largest = std::max<int64_t>(largest, built.Frame(f).Size);
    for (size_t f = built.FrameCount(); f-- > 0;) {  // backwards: the last seek never helps
      built.PictureOfFrame(f);
      EXPECT_LE(built.LastRoute().BytesApplied, 2 * progress.Spacing + largest) << "frame " << f;
      none.PictureOfFrame(f);
      int64_t fromKey = 0;
      size_t key = f;
      while (built.Frame(key).Kind != rkKeyFrame) --key;
      for (size_t g = key; g <= f; ++g) fromKey += built.Frame(g).Size;
      EXPECT_EQ(none.LastRoute().BytesApplied, fromKey) << "frame " << f;
    }
    EXPECT_GT(progress.Count, 0u);
    std::filesystem::remove(path);
  }
}

// A long run of key frames that all fail: the picture before the run stays,
// reached back over every one of them (not a call deep for each), and so
// does a delta after the run: it waits for a good key frame.
TEST(SeekRoute, ALongRunOfFailedKeyFramesKeepsThePictureBeforeIt) {
  const Bytes good = MakeBmp(16, 8, 3);
  TTvrWriter w;
  w.AddKeyFrame(good, 10);
  constexpr int kFailed = 100'000;
  for (int i = 0; i < kFailed; ++i) w.AddRaw(rkKeyFrame, 1, {0x01, 0x02});
  w.AddDeltaFrame(good, Typed(good, 1), 10);
  const std::string path = TempPath("failedkeys");
  Save(path, w.Bytes(), w.Bytes().size());
  TSeekEngine engine(path, TSeekOptions{.BuildCheckpoints = false});
  for (const size_t frame : {engine.FrameCount() - 1, engine.FrameCount() - 2, size_t(kFailed / 2)}) {
    const TStill still = engine.PictureOfFrame(frame);
    EXPECT_TRUE(still.Bmp == good) << "frame " << frame;
  }
  std::filesystem::remove(path);
}

// An index bounded by the records it may hold: one more is refused before
// it is made.
TEST(SeekLimit, RefusesMoreRecordsThanAllowed) {
  const Bytes bytes = TypingSession(20, 10, 40);
  const std::string path = TempPath("limit");
  Save(path, bytes, bytes.size());
  TFileStream stream(path, TFileStream::Share::Shared);
  TTimeline timeline;
  const size_t records = timeline.Extend(stream);
  EXPECT_NO_THROW(TSeekEngine(path, TSeekOptions{.BuildCheckpoints = false, .MaxRecords = records}));
  EXPECT_THROW(TSeekEngine(path, TSeekOptions{.BuildCheckpoints = false, .MaxRecords = records - 1}), ESeekTooLarge);
  std::filesystem::remove(path);
}

// A recording still being written: the engine sees its first part, then
// takes in the rest when asked, and seeks into it as into any other part.
TEST(SeekGrowing, TakesInRecordsWrittenSinceItOpened) {
  const Bytes bytes = TypingSession(120, 30, 40);
  const TPlayed played = Play(bytes);
  const std::string path = TempPath("growing");
  // Cut inside a record: the header of the record after the last whole one.
  const size_t firstPart = bytes.size() / 2 + 5;
  Save(path, bytes, firstPart);
  TSeekEngine engine(path, TSeekOptions{.BudgetBytes = 16 * 1024, .MinSpacing = 6 * 1024});
  const size_t framesBefore = engine.FrameCount();
  ASSERT_GT(framesBefore, 0u);
  ASSERT_LT(framesBefore, played.Starts.size());
  ExpectSeeks(engine, played, {played.Starts[0], played.Starts[framesBefore - 1]});
  // Past what is written: the last picture written so far.
  EXPECT_TRUE(engine.PictureAt(played.Starts.back()).Bmp == played.Pictures[framesBefore - 1]);

  // The file grows as a recorder writes it: the rest appended, never the
  // whole written anew (the builder may be reading the first part meanwhile).
  {
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data() + firstPart, 1, bytes.size() - firstPart, f), bytes.size() - firstPart);
    std::fclose(f);
  }
  EXPECT_GT(engine.Extend(), 0u);
  EXPECT_EQ(engine.FrameCount(), played.Starts.size());
  std::vector<int64_t> moments = Moments(played);
  std::shuffle(moments.begin(), moments.end(), std::mt19937(7));
  ExpectSeeks(engine, played, moments);
  engine.WaitForCheckpoints();
  EXPECT_EQ(engine.Progress().FramesPassed, played.Starts.size());
  ExpectSeeks(engine, played, moments);
  std::filesystem::remove(path);
}

}  // namespace

// A walk frame by frame (each call one frame on from the last) is told the
// bytes each frame rewrote: those spans of the new picture laid over the
// picture before give the new picture. Any other way to a picture is Whole.
TEST(SeekChange, AWalkFrameByFrameIsToldWhatEachFrameRewrote) {
  for (const TRecordingCase& recording : kRecordings) {
    SCOPED_TRACE(recording.Name);
    const Bytes bytes = recording.Make();
    const std::string path = TempPath(std::string("change") + recording.Name);
    Save(path, bytes, bytes.size());
    TSeekEngine engine(path, TSeekOptions{.BuildCheckpoints = false});
    Bytes before;
    size_t spanned = 0;
    for (size_t frame = 0; frame < engine.FrameCount(); ++frame) {
      const TStillView view = engine.ViewOfFrame(frame);
      const Bytes after(view.Bmp.begin(), view.Bmp.end());
      const TFrameChange& change = engine.LastChange();
      if (!change.Whole) {
        ++spanned;
        ASSERT_EQ(before.size(), after.size()) << "frame " << frame;
        for (const TByteSpan& span : change.Spans) {
          std::copy(after.begin() + span.Begin, after.begin() + span.End, before.begin() + span.Begin);
        }
        EXPECT_TRUE(before == after) << "frame " << frame;
      }
      before = after;
    }
    EXPECT_GT(spanned, engine.FrameCount() / 2);
    engine.ViewOfFrame(engine.FrameCount() / 2);  // back: from a key frame or the start
    EXPECT_TRUE(engine.LastChange().Whole);
  }
}
