// Seeking in a one-hour 1920 x 1080 session: how long indexing the hour
// takes, how long checkpoints take to cover it and what they hold, random
// seeks once they are built and before, each beside decoding from the start;
// and the checkpoint codec weighed on the session's own pictures. Prints a
// Markdown section for bench/results.md.
//   tvr-bench-seek WORKDIR [SHOT.bmp...]
// Without screenshots the session is made of synthetic screens: text rows
// typed a few characters a frame, scrolled when full.

#include <lz4.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/FileStream.h"
#include "core/FrameSequence.h"
#include "core/SeekEngine.h"
#include "core/Timeline.h"
#include "core/TvrWriter.h"

using namespace tvr;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

// Size of the synthetic screens; screenshots keep their own. The terminal class below writes BMP
// rows without padding, which holds because 1920 x 3 = 5760 bytes is a multiple of 4. Another
// width must keep that true.
constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kFrameMs = 200;
constexpr int kHourMs = 3600 * 1000;
// 60,000 / 200 = 300 frames between key frames. That equals the number of synthetic screens, so
// with those every key frame of this layout falls on screen 0 and one packed key picture serves
// them all.
constexpr int kKeyEveryMinute = 60 * 1000 / kFrameMs;
constexpr int kSyntheticScreens = 300;
constexpr int kRandomSeeks = 300;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the values by copy, so sorting leaves the caller's list alone. The rank is rounded to the
// nearest index: of 5 values p = 0.5 gives 2.5, cut to index 2, the middle one, and p = 1 gives
// the largest. Of 4 values p = 0.95 gives 3.35, cut to index 3, so p95 is then the maximum.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- synthetic screens ---------------------------------------------------------

class TTerminal {
 public:
  // The buffer is a whole BMP file, a 54-byte header and 1080 rows of 5760 bytes: 6,220,854 bytes.
  // The vector starts zeroed, so header fields not set here stay 0, among them the compression
  // field, where 0 means plain pixels.
  TTerminal() : FBmp(54 + size_t(kStride) * kHeight) {
    auto put32 = [&](size_t at, uint32_t v) {
      // BMP numbers are stored low byte first; shifting gives that order on any host.
      for (int i = 0; i < 4; ++i) FBmp[at + i] = uint8_t(v >> (8 * i));
    };
    FBmp[0] = 'B', FBmp[1] = 'M';
    put32(2, uint32_t(FBmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, uint32_t(-kHeight));  // top-down, as a screen grab is read
    FBmp[26] = 1, FBmp[28] = 24;
    put32(34, uint32_t(kStride) * kHeight);
    // 30 is the background grey. The scrolling in Type and the dark pixels in Glyph use the same
    // value, so the three change together.
    for (size_t i = 54; i < FBmp.size(); ++i) FBmp[i] = 30;
    // The upper 33 rows start filled, so that even the first screen has text to pack. Row lengths
    // vary between 41 and 100 characters: row 1 gets 100 - 37 = 63.
    for (int row = 0; row < kRows / 2; ++row) {
      for (int col = 0; col < 100 - (row * 37) % 60; ++col) Glyph(col, row, uint32_t(row * 131 + col));
    }
    FRow = kRows / 2;
  }

  // A few characters typed; a full line starts the next, a full screen scrolls.
  const Bytes& Type(int characters, uint32_t seed) {
    for (int i = 0; i < characters; ++i) {
      // The glyph depends only on the seed and the position in this call, so each run of the
      // benchmark makes the same screens.
      Glyph(FCol, FRow, seed * 7 + uint32_t(i));
      if (++FCol == 90 + int(seed % 30)) {
        FCol = 0;
        if (++FRow == kRows) {
          // Source and target overlap, hence memmove. Everything moves up by 16 pixel lines, then
          // the lowest 16 are cleared; typing goes on in row 66, which is blank by then because
          // the 8 lines under the last row hold background only.
          std::memmove(&FBmp[54], &FBmp[54 + size_t(kStride) * kCell], size_t(kStride) * (kHeight - kCell));
          std::memset(&FBmp[54 + size_t(kStride) * (kHeight - kCell)], 30, size_t(kStride) * kCell);
          FRow = kRows - 1;
        }
      }
    }
    // This is the terminal's own buffer, which the next call changes in place; a caller that wants
    // to keep a screen must copy it.
    return FBmp;
  }

 private:
  static constexpr int kStride = kWidth * 3;
  static constexpr int kCell = 16;
  // 1080 / 16 is cut to 67 rows, which leaves 8 pixel lines at the bottom without text.
  static constexpr int kRows = kHeight / kCell;

  // Draws a made-up glyph in an 8 x 16 cell by hashing the code with the pixel's place; about a
  // third of the pixels come out bright. It writes dark pixels too, so it replaces what stood
  // there, and it leaves the cell's margin untouched. There is no bounds check: column and row
  // must lie on the screen.
  void Glyph(int col, int row, uint32_t code) {
    for (int y = 2; y < kCell - 2; ++y) {
      for (int x = 1; x < 7; ++x) {
        const uint32_t h = (code * 2654435761u) ^ uint32_t(y * 7 + x * 13);
        const uint8_t v = (h >> 7) % 3 == 0 ? 210 : 30;
        uint8_t* p = &FBmp[54 + size_t(row * kCell + y) * kStride + size_t(col * 8 + x) * 3];
        p[0] = p[1] = p[2] = v;
      }
    }
  }

  Bytes FBmp;
  // Where the next character goes. Kept between calls, so each screen continues the one before and
  // neighbours differ by a few glyphs.
  int FCol = 0, FRow = 0;
};

std::vector<Bytes> SyntheticScreens() {
  TTerminal terminal;
  std::vector<Bytes> screens;
  // push_back copies the shared buffer. 300 copies of 6.2 MB take about 1.9 GB of memory, which
  // limits how far the count can be raised.
  for (int i = 0; i < kSyntheticScreens; ++i) screens.push_back(terminal.Type(3 + i % 4, uint32_t(i)));
  return screens;
}

// ---- the hour --------------------------------------------------------------------

// Frames cycle through the screens; the deltas between neighbours are made
// once and used again in every cycle. Voice (silence, 1 s a record) goes
// with every fifth frame, so the index has the records a session has.
void WriteHour(const std::vector<Bytes>& screens, int keyEvery, const std::string& path) {
  const size_t n = screens.size();
  // deltas[i] leads from screen i to the one after it. An empty entry in either list means it has
  // not been packed yet.
  std::vector<Bytes> deltas(n), keys(n);
  const Bytes voice(25 * 65, 0);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  auto put = [&](int32_t kind, int32_t delay, const Bytes& payload) {
    // A new writer for each record keeps a single record in memory, not the whole hour.
    TTvrWriter w;
    w.AddRaw(kind, delay, payload);
    out.write(reinterpret_cast<const char*>(w.Bytes().data()), std::streamsize(w.Bytes().size()));
  };
  // 18,000 frames; with the 3,600 voice records the file gets 21,600 records.
  const int frames = kHourMs / kFrameMs;
  for (int f = 0; f < frames; ++f) {
    const size_t s = size_t(f) % n;
    // The first frame must be a key frame, as a delta needs a picture to start from. A keyEvery of
    // 0 leaves it the only one.
    if (f == 0 || (keyEvery > 0 && f % keyEvery == 0)) {
      if (keys[s].empty()) keys[s] = ZlibCompress(screens[s]);
      // A frame followed by voice gets delay 0 and the voice record carries the 200 ms in its
      // place. Five frames and their voice record thus add up to 1000 ms, and the hour keeps its
      // length.
      put(rkKeyFrame, f % 5 == 0 ? 0 : kFrameMs, keys[s]);
    } else {
      // The screen shown by the frame before, whether that was a key frame or a delta. Adding n
      // first keeps the unsigned value from wrapping below zero: for s = 0 of 300 screens it gives
      // 299, the step that closes the cycle.
      const size_t from = (s + n - 1) % n;
      if (deltas[from].empty()) deltas[from] = ZlibCompress(MakeDeltaScript(screens[from], screens[s]));
      put(rkDeltaFrame, f % 5 == 0 ? 0 : kFrameMs, deltas[from]);
    }
    if (f % 5 == 0) put(rkVoice, kFrameMs, voice);
  }
  // A stream's failure state stays set, so one test here covers the opening and the earlier
  // writes.
  if (!out) throw std::runtime_error("cannot write " + path);
}

// ---- measurements ----------------------------------------------------------------

struct TLayoutFigures {
  std::string Name;
  int64_t FileBytes = 0;
  size_t Records = 0, Frames = 0, KeyFrames = 0;
  double IndexMs = 0;
  double FromStartMs = 0;  // decoding every frame in order
  double BuildMs = 0;
  // The engine's checkpoint figures, read once building has ended.
  TCheckpointProgress Built;
  double SeekP50 = 0, SeekP95 = 0, SeekMax = 0;
  // Mean number of frames the engine reports applying for a seek, in the run with checkpoints.
  double AppliedMean = 0;
  // Seeks in an engine told not to build checkpoints.
  double ColdP50 = 0, ColdP95 = 0, ColdMax = 0;
  int ColdSeeks = 0;
};

// Times seeks to random moments, one after another in the same engine, so where one seek ends can
// shorten the next. A fixed seed gives the same moments for files of equal duration, which makes
// the two layouts comparable. The count must be above 0 when the mean is asked for.
std::vector<double> TimeSeeks(TSeekEngine& engine, int count, uint32_t seed, double* appliedMean = nullptr) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> moment(0, engine.Timeline().DurationMs());
  std::vector<double> times;
  double applied = 0;
  for (int i = 0; i < count; ++i) {
    const int64_t ms = moment(random);
    const auto start = Clock::now();
    const TStill still = engine.PictureAt(ms);
    times.push_back(Ms(Clock::now() - start));
    // The route belongs to the latest seek, so it is read before the next one, and after the clock
    // has stopped.
    applied += double(engine.LastRoute().FramesApplied);
    if (still.Bmp.empty()) throw std::runtime_error("no picture at " + std::to_string(ms));
  }
  if (appliedMean) *appliedMean = applied / count;
  return times;
}

// Measures one file in three blocks, each with its own stream or engine, so nothing indexed or
// built in one carries over to the next: the index alone, then play and seeks without checkpoints,
// then seeks with them.
TLayoutFigures Measure(const std::string& name, const std::string& path, int coldSeeks) {
  TLayoutFigures f;
  f.Name = name;
  {
    TFileStream stream(path, TFileStream::Share::Shared);
    f.FileBytes = stream.Size();
    std::vector<double> times;
    for (int i = 0; i < 6; ++i) {  // the first warms the cache
      // A new timeline for each pass, or Extend would have nothing left to index after the first.
      TTimeline timeline;
      const auto start = Clock::now();
      timeline.Extend(stream);
      if (i > 0) times.push_back(Ms(Clock::now() - start));
      f.Records = timeline.Count();
      f.KeyFrames = timeline.KeyFrames().size();
    }
    f.IndexMs = Percentile(times, 0.5);
  }
  {
    // Made before the clock starts, so its own indexing is not counted as decoding. Here it first
    // serves as the list of frames.
    TSeekEngine engine(path, TSeekOptions{.BuildCheckpoints = false});
    f.Frames = engine.FrameCount();
    TFileStream stream(path, TFileStream::Share::Shared);
    // Decoding runs on a separate stream and sequence, so the engine has not yet been moved when
    // the cold seeks begin.
    TFrameSequence sequence;
    Bytes payload;
    const auto start = Clock::now();
    for (size_t i = 0; i < engine.FrameCount(); ++i) {
      const TFrameEntry& e = engine.Frame(i);
      payload.resize(size_t(e.Size));
      // An entry's offset points at the record's header, which has to be skipped to reach the
      // payload.
      stream.SetPosition(e.Offset + int64_t(kRecordHeaderSize));
      stream.Read(payload.data(), e.Size);
      sequence.Apply(e.Kind, payload);
    }
    f.FromStartMs = Ms(Clock::now() - start);

    // Before any checkpoint: from the last key frame (or the last seek).
    const std::vector<double> cold = TimeSeeks(engine, coldSeeks, 11);
    f.ColdSeeks = coldSeeks;
    f.ColdP50 = Percentile(cold, 0.5);
    f.ColdP95 = Percentile(cold, 0.95);
    f.ColdMax = Percentile(cold, 1);
  }
  {
    // The clock starts before the engine is made, so the build time includes opening and indexing
    // the file.
    const auto start = Clock::now();
    TSeekEngine engine(path);
    engine.WaitForCheckpoints();
    f.BuildMs = Ms(Clock::now() - start);
    f.Built = engine.Progress();
    const std::vector<double> seeks = TimeSeeks(engine, kRandomSeeks, 7, &f.AppliedMean);
    f.SeekP50 = Percentile(seeks, 0.5);
    f.SeekP95 = Percentile(seeks, 0.95);
    f.SeekMax = Percentile(seeks, 1);
  }
  return f;
}

struct TCodecFigures {
  std::string Name;
  // Bytes is the mean over the pictures, hence a double; inside this struct the name hides the
  // vector type.
  double Bytes = 0, PackMs = 0, UnpackMs = 0;
};

// Each codec on the same pictures: mean packed size, median times.
std::vector<TCodecFigures> WeighCodecs(const std::vector<Bytes>& pictures) {
  using TPack = std::function<Bytes(const Bytes&)>;
  using TUnpack = std::function<void(const Bytes&, Bytes&)>;
  // Pack returns a buffer cut to the packed size. Unpack writes into a buffer that must already
  // have the picture's size, since that size is not stored with the packed bytes.
  struct TCodec {
    const char* Name;
    TPack Pack;
    TUnpack Unpack;
  };
  const TCodec codecs[] = {
      {"zlib level 1",
       [](const Bytes& in) {
         // n goes in as the room available and comes back as the bytes written. The bound covers
         // input that does not shrink, so the buffer cannot be too small.
         uLongf n = compressBound(uLong(in.size()));
         Bytes out(n);
         compress2(out.data(), &n, in.data(), uLong(in.size()), 1);
         out.resize(n);
         return out;
       },
       [](const Bytes& in, Bytes& out) {
         uLongf n = uLongf(out.size());
         uncompress(out.data(), &n, in.data(), uLong(in.size()));
       }},
      {"LZ4 (default)",
       [](const Bytes& in) {
         Bytes out(size_t(LZ4_compressBound(int(in.size()))));
         out.resize(size_t(LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                                reinterpret_cast<char*>(out.data()), int(in.size()), int(out.size()))));
         return out;
       },
       [](const Bytes& in, Bytes& out) {
         LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()), reinterpret_cast<char*>(out.data()),
                             int(in.size()), int(out.size()));
       }},
      {"Zstandard level 1 (chosen)",
       [](const Bytes& in) {
         Bytes out(ZSTD_compressBound(in.size()));
         out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 1));
         return out;
       },
       [](const Bytes& in, Bytes& out) { ZSTD_decompress(out.data(), out.size(), in.data(), in.size()); }},
      {"Zstandard level 3",
       [](const Bytes& in) {
         Bytes out(ZSTD_compressBound(in.size()));
         out.resize(ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 3));
         return out;
       },
       [](const Bytes& in, Bytes& out) { ZSTD_decompress(out.data(), out.size(), in.data(), in.size()); }},
  };
  std::vector<TCodecFigures> figures;
  for (const TCodec& c : codecs) {
    TCodecFigures f{c.Name};
    std::vector<double> pack, unpack;
    for (int round = 0; round < 3; ++round) {  // the first round warms the buffers
      for (const Bytes& picture : pictures) {
        auto start = Clock::now();
        const Bytes packed = c.Pack(picture);
        const double packMs = Ms(Clock::now() - start);
        // Allocated outside the timed part, so unpack times leave it out; pack times do include
        // making the output buffer.
        Bytes back(picture.size());
        start = Clock::now();
        c.Unpack(packed, back);
        const double unpackMs = Ms(Clock::now() - start);
        // The unpack functions return no status, so this comparison is what catches a codec that
        // fails.
        if (back != picture) throw std::runtime_error(std::string(c.Name) + " does not give the picture back");
        // Sizes do not change between rounds, so they are added up once. With 12 pictures the two
        // later rounds give 24 times for each median.
        if (round == 0) {
          f.Bytes += double(packed.size()) / double(pictures.size());
          continue;
        }
        pack.push_back(packMs);
        unpack.push_back(unpackMs);
      }
    }
    f.PackMs = Percentile(pack, 0.5);
    f.UnpackMs = Percentile(unpack, 0.5);
    figures.push_back(f);
  }
  return figures;
}

std::string Machine() {
  std::ifstream cpu("/proc/cpuinfo");
  std::string line, model = "unknown CPU";
  while (std::getline(cpu, line)) {
    // rfind with position 0 tests for a prefix. The first processor's entry is enough, and the + 2
    // steps over the colon and the space after it. Without the file the model stays unknown.
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  std::ifstream load("/proc/loadavg");
  std::string l1, l5, l15;
  load >> l1 >> l5 >> l15;
  return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores; load average " + l1 + " " + l5 +
         " " + l15 + " at the start";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s WORKDIR [SHOT.bmp...]\n", argv[0]);
    return 2;
  }
  try {
    const std::string work = argv[1];
    // Read before the screens are made, so the load average does not include the benchmark's own
    // work.
    const std::string machine = Machine();
    std::vector<Bytes> screens;
    for (int i = 2; i < argc; ++i) screens.push_back(ReadAll(argv[i]));
    const bool synthetic = screens.empty();
    if (synthetic) screens = SyntheticScreens();
    // Deltas join neighbouring screens, the last and the first among them, and the codec table
    // takes the first picture's size for all of them.
    for (const Bytes& s : screens) {
      if (s.size() != screens[0].size()) throw std::runtime_error("the screenshots differ in size");
    }
    const std::string once = work + "/seek-hour-key-once.tvr", minute = work + "/seek-hour-key-minute.tvr";
    // Progress goes to stderr, so stdout carries nothing but the Markdown and can be appended to a
    // results file.
    std::fprintf(stderr, "seek: writing the hour twice from %zu screens\n", screens.size());
    WriteHour(screens, 0, once);
    WriteHour(screens, kKeyEveryMinute, minute);

    std::fprintf(stderr, "seek: measuring the hour with one key frame\n");
    // Four cold seeks only: with a single key frame each may have to decode up to the whole hour.
    // A key frame a minute bounds that to 300 frames, so the other layout can afford 40.
    const TLayoutFigures a = Measure("key frame at the start only", once, 4);
    std::fprintf(stderr, "seek: measuring the hour with a key frame a minute\n");
    const TLayoutFigures b = Measure("a key frame a minute", minute, 40);

    std::vector<Bytes> pictures;
    {
      TSeekEngine engine(once, TSeekOptions{.BuildCheckpoints = false});
      // Frames 0, 25, ... 275 are 12 different synthetic screens. With few screenshots they
      // repeat: 10 of them give screens 0, 5, 0, 5 and so on.
      for (size_t i = 0; i < 12; ++i) pictures.push_back(engine.PictureOfFrame(i * 25).Bmp);
    }
    const std::vector<TCodecFigures> codecs = WeighCodecs(pictures);

    // Printing starts after the last measurement, so a run that throws earlier leaves stdout
    // empty.
    std::printf("\n## Seeking\n\n");
    std::printf("Measured by `tvr-bench-seek` (run from `scripts/bench.sh`). Machine: %s.\n\n", machine.c_str());
    // The string built for the screenshot count lives until printf returns, so its c_str() stays
    // valid for the call. The shift by 20 turns the budget from bytes into MiB.
    std::printf(
        "Session: one hour at 1920 x 1080, 24-bit, a frame every %d ms and a voice record a second, made with our "
        "writer from %s, cycled to fill the hour. Wall-clock times, warm file cache; the default checkpoint budget "
        "(%lld MiB).\n\n",
        kFrameMs,
        synthetic ? "synthetic screens (no screenshots were at hand: text rows typed 3 to 6 characters a frame, "
                    "scrolled when full, 300 screens)"
                  : (std::to_string(screens.size()) + " screenshots").c_str(),
        static_cast<long long>(TCheckpointStore::kDefaultBudget >> 20));
    std::printf("| | %s | %s |\n|---|---:|---:|\n", a.Name.c_str(), b.Name.c_str());
    auto row = [&](const char* what, const std::string& x, const std::string& y) {
      std::printf("| %s | %s | %s |\n", what, x.c_str(), y.c_str());
    };
    auto num = [](double v, int digits = 1) {
      char t[64];
      std::snprintf(t, sizeof t, "%.*f", digits, v);
      return std::string(t);
    };
    // File sizes are in units of 1,000,000 bytes, while the checkpoint memory below is divided by
    // 1,048,576.
    row("file (MB)", num(a.FileBytes / 1e6), num(b.FileBytes / 1e6));
    row("records / frames / key frames",
        std::to_string(a.Records) + " / " + std::to_string(a.Frames) + " / " + std::to_string(a.KeyFrames),
        std::to_string(b.Records) + " / " + std::to_string(b.Frames) + " / " + std::to_string(b.KeyFrames));
    row("timeline index of the hour, ms (median of 5, warm; target < 100)", num(a.IndexMs, 2), num(b.IndexMs, 2));
    row("decoding every frame from the start, ms", num(a.FromStartMs, 0), num(b.FromStartMs, 0));
    row("checkpoints covering the hour (builder thread), ms", num(a.BuildMs, 0), num(b.BuildMs, 0));
    row("checkpoints held / spacing (payload KiB between)",
        std::to_string(a.Built.Count) + " / " + num(a.Built.Spacing / 1024.0, 0),
        std::to_string(b.Built.Count) + " / " + num(b.Built.Spacing / 1024.0, 0));
    row("checkpoint memory, MiB (peak; budget 128)",
        num(a.Built.Bytes / 1048576.0) + " (" + num(a.Built.PeakBytes / 1048576.0) + ")",
        num(b.Built.Bytes / 1048576.0) + " (" + num(b.Built.PeakBytes / 1048576.0) + ")");
    row(("random seeks with checkpoints (" + std::to_string(kRandomSeeks) + "), p50 / p95 / max ms").c_str(),
        num(a.SeekP50) + " / " + num(a.SeekP95) + " / " + num(a.SeekMax),
        num(b.SeekP50) + " / " + num(b.SeekP95) + " / " + num(b.SeekMax));
    row("frames applied per seek, mean", num(a.AppliedMean), num(b.AppliedMean));
    // The number in brackets is the count of seeks. With 4 of them p95 and the maximum are the
    // same value.
    row("random seeks before checkpoints, p50 / p95 / max ms",
        num(a.ColdP50, 0) + " / " + num(a.ColdP95, 0) + " / " + num(a.ColdMax, 0) + " (" + std::to_string(a.ColdSeeks) +
            ")",
        num(b.ColdP50, 0) + " / " + num(b.ColdP95, 0) + " / " + num(b.ColdMax, 0) + " (" + std::to_string(b.ColdSeeks) +
            ")");
    // The targets are text only: nothing compares the figures with them, and a run that misses
    // them still returns 0.
    std::printf(
        "\nTargets: index < 100 ms; with checkpoints p50 < 20 ms and p95 < 50 ms; checkpoint memory within the "
        "budget. A seek returns the picture's BMP bytes (a 6.2 MB copy included). Before checkpoints a seek starts "
        "at the last key frame or the last seek, whichever is later, so it never costs more than playing there.\n");

    std::printf("\n### Checkpoint codec\n\n");
    std::printf("12 pictures of the session (%.1f MB each); mean packed size, median times of 2 rounds.\n\n",
                pictures[0].size() / 1e6);
    std::printf("| codec | packed KB | ratio | pack ms | unpack ms |\n|---|---:|---:|---:|---:|\n");
    for (const TCodecFigures& c : codecs) {
      // The ratio is the picture size over the mean packed size: 6.22 MB packed to 62.2 KB prints
      // as 100x.
      std::printf("| %s | %.0f | %.0fx | %.2f | %.2f |\n", c.Name.c_str(), c.Bytes / 1e3,
                  double(pictures[0].size()) / c.Bytes, c.PackMs, c.UnpackMs);
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvr-bench-seek: %s\n", e.what());
    return 1;
  }
}
