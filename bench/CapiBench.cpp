// Frames through libtvr's C API against the C++ core on a 1920 x 1080
// session: every frame record in order, timed in process CPU time.
//   core:  TRecordWalker + TFrameSequence, the BMP bytes of each picture
//          (what the players and tvrtool build on)
//   C API: tvr_frames_next into a caller's buffer as BGRA, only the rows each
//          frame changed (TVR_FRAMES_UPDATE), and as RGBA; and the whole
//          picture every frame, for comparison
// Prints Markdown rows for bench/results.md, and the spread over the rounds
// of the C API's rate against the core's with pixels (each round takes the
// ways in turn, so a round's ways share the machine's load); bench/capi-bench.sh
// adds the Python module's rows. With --pass WAY it runs one pass of one way
// (core, pixels, bgra) and prints its frames and CPU seconds, for the
// Python module's rounds to take turns with.
//   tvr-bench-capi SESSION.tvr [--make FRAMES | --pass WAY]
// With --make the session is written first, shaped as scripts/bench.sh's
// session of screenshots: a terminal typed a glyph a frame (a 9 x 18 cell),
// a line of output scrolling it every 8 frames, a key frame every 40.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/FileStream.h"
#include "core/FrameSequence.h"
#include "core/LittleEndian.h"
#include "core/RecordWalker.h"
#include "core/TvrWriter.h"
#include "pixels/BmpPixels.h"
#include "tvr.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kCellW = 9, kCellH = 18;

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::vector<uint8_t> BlankScreen() {
  const uint32_t rowBytes = kWidth * 3, pixelBytes = rowBytes * kHeight;
  std::vector<uint8_t> bmp(54 + pixelBytes, 0x1e);
  std::memset(bmp.data(), 0, 54);
  bmp[0] = 'B';
  bmp[1] = 'M';
  tvr::WriteLE32(bmp.data() + 2, uint32_t(bmp.size()));
  tvr::WriteLE32(bmp.data() + 10, 54);
  tvr::WriteLE32(bmp.data() + 14, 40);
  tvr::WriteLE32(bmp.data() + 18, kWidth);
  tvr::WriteLE32(bmp.data() + 22, kHeight);
  tvr::WriteLE16(bmp.data() + 26, 1);
  tvr::WriteLE16(bmp.data() + 28, 24);
  tvr::WriteLE32(bmp.data() + 34, pixelBytes);
  return bmp;
}

void MakeSession(const std::string& path, int frames) {
  std::vector<uint8_t> screen = BlankScreen(), last;
  std::mt19937 random(35);
  tvr::TTvrWriter writer;
  const int columns = kWidth / kCellW, rows = kHeight / kCellH;
  int column = 0, line = 0;
  uint8_t* pixels = screen.data() + 54;
  const size_t rowBytes = kWidth * 3;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame > 0 && frame % 8 == 0) {
      // A new line at the bottom: everything moves up a cell (rows are stored bottom-up).
      std::memmove(pixels + kCellH * rowBytes, pixels, (kHeight - kCellH) * rowBytes);
      std::memset(pixels, 0x1e, kCellH * rowBytes);
      column = 0;
      line = std::min(line + 1, rows - 1);
    } else {
      // A glyph: a few light strokes in the next cell.
      const int x0 = column * kCellW, y0 = line * kCellH;
      for (int y = 3; y < kCellH - 3; ++y) {
        uint8_t* row = pixels + size_t(kHeight - 1 - (y0 + y)) * rowBytes;
        for (int x = 1; x < kCellW - 1; ++x) {
          if (random() % 3 == 0) std::memset(row + 3 * (x0 + x), 0xd4, 3);
        }
      }
      column = (column + 1) % columns;
    }
    if (frame % 40 == 0) {
      writer.AddKeyFrame(screen, 100);
    } else {
      writer.AddDeltaFrame(last, screen, 100);
    }
    last = screen;
  }
  writer.SaveToFile(path);
}

struct TFigures {
  double Seconds = 0;
  long Frames = 0;
};

TFigures CorePass(const std::string& path) {
  const double start = CpuSeconds();
  tvr::TFileStream stream(path, tvr::TFileStream::Share::Shared);
  tvr::TTimeline timeline;
  tvr::TRecordWalker walker(stream, timeline);
  tvr::TFrameSequence sequence;
  tvr::TRecord record;
  long frames = 0;
  size_t bytes = 0;
  while (walker.Next(record, tvr::TPayloads::Frames) == tvr::ReadStatus::Ok) {
    if (!tvr::IsFrameKind(record.Header.Kind)) continue;
    sequence.Apply(record.Header, record.Payload);
    bytes += sequence.Picture().size();
    ++frames;
  }
  if (bytes == 0) throw std::runtime_error("no pictures");
  return {CpuSeconds() - start, frames};
}

// The same with the pixels of the rows each frame rewrote, as a C++ program
// that uses the pictures reads them (0xAARRGGBB, TBmpPixels).
TFigures CorePixelsPass(const std::string& path) {
  const double start = CpuSeconds();
  tvr::TFileStream stream(path, tvr::TFileStream::Share::Shared);
  tvr::TTimeline timeline;
  tvr::TRecordWalker walker(stream, timeline);
  tvr::TFrameSequence sequence;
  tvr::TRecord record;
  std::vector<uint32_t> argb(size_t(kWidth) * kHeight);
  long frames = 0;
  while (walker.Next(record, tvr::TPayloads::Frames) == tvr::ReadStatus::Ok) {
    if (!tvr::IsFrameKind(record.Header.Kind)) continue;
    ++frames;
    if (sequence.Apply(record.Header, record.Payload) != tvr::TFrameSequence::TOutcome::Shown) continue;
    const std::vector<uint8_t>& bmp = sequence.Picture();
    const tvr::TBmpPixels pixels(bmp.data(), bmp.size());
    const tvr::TBmpInfo& info = pixels.Info();
    int64_t first = 0, last = info.Height - 1;  // file rows
    if (!sequence.LastChange().Whole) {
      first = info.Height, last = -1;
      for (const tvr::TByteSpan& span : sequence.LastChange().Spans) {
        first = std::min<int64_t>(first, std::max<int64_t>(span.Begin - info.PixelOffset, 0) / info.RowStride);
        last = std::max<int64_t>(
            last, std::min<int64_t>((span.End - 1 - info.PixelOffset) / info.RowStride, info.Height - 1));
      }
    }
    for (int64_t row = first; row <= last; ++row) {
      const int y = int(info.Height - 1 - row);  // bottom-up
      pixels.Row(y, argb.data() + size_t(y) * kWidth);
    }
  }
  return {CpuSeconds() - start, frames};
}

TFigures CapiPass(const std::string& path, int format, unsigned flags) {
  const double start = CpuSeconds();
  tvr_reader* reader = nullptr;
  if (tvr_open(path.c_str(), 0, &reader) != TVR_OK) throw std::runtime_error(tvr_last_error());
  tvr_frames* frames = nullptr;
  if (tvr_frames_open(reader, &frames) != TVR_OK) throw std::runtime_error(tvr_last_error());
  std::vector<uint8_t> buffer(size_t(kWidth) * kHeight * 4);
  tvr_picture picture;
  long count = 0;
  int status;
  while ((status = tvr_frames_next(frames, format, flags, buffer.data(), 0, buffer.size(), &picture)) == TVR_OK) {
    ++count;
  }
  if (status != TVR_END) throw std::runtime_error(tvr_last_error());
  tvr_frames_close(frames);
  tvr_close(reader);
  return {CpuSeconds() - start, count};
}

// The best of seven passes of each way, the ways taken in turn in each round
// so that the load of a shared machine falls on them alike; *rounds gets
// every round's figures.
std::vector<TFigures> Best(const std::vector<std::function<TFigures()>>& ways,
                           std::vector<std::vector<TFigures>>* rounds) {
  std::vector<TFigures> best(ways.size());
  for (int round = 0; round < 7; ++round) {
    rounds->emplace_back();
    for (size_t i = 0; i < ways.size(); ++i) {
      const TFigures f = ways[i]();
      rounds->back().push_back(f);
      if (best[i].Frames == 0 || f.Seconds < best[i].Seconds) best[i] = f;
    }
  }
  return best;
}

double Rate(const TFigures& f) { return double(f.Frames) / f.Seconds; }

}  // namespace

int main(int argc, char** argv) {
  const bool make = argc == 4 && std::strcmp(argv[2], "--make") == 0;
  const bool pass = argc == 4 && std::strcmp(argv[2], "--pass") == 0;
  if (argc != 2 && !make && !pass) {
    std::fprintf(stderr, "usage: %s SESSION.tvr [--make FRAMES | --pass core|pixels|bgra]\n", argv[0]);
    return 2;
  }
  try {
    const std::string path = argv[1];
    if (make) MakeSession(path, std::atoi(argv[3]));
    if (pass) {
      const std::string way = argv[3];
      const TFigures f = way == "core"     ? CorePass(path)
                         : way == "pixels" ? CorePixelsPass(path)
                         : way == "bgra"   ? CapiPass(path, TVR_PIXEL_BGRA, TVR_FRAMES_UPDATE)
                                           : throw std::runtime_error("no way " + way);
      std::printf("%ld %.6f\n", f.Frames, f.Seconds);
      return 0;
    }
    std::vector<std::vector<TFigures>> rounds;
    const std::vector<TFigures> figures = Best({
                                                   [&] { return CorePass(path); },
                                                   [&] { return CorePixelsPass(path); },
                                                   [&] { return CapiPass(path, TVR_PIXEL_BGRA, TVR_FRAMES_UPDATE); },
                                                   [&] { return CapiPass(path, TVR_PIXEL_RGBA, TVR_FRAMES_UPDATE); },
                                                   [&] { return CapiPass(path, TVR_PIXEL_BGRA, 0); },
                                               },
                                               &rounds);
    const TFigures &core = figures[0], &corePixels = figures[1], &bgra = figures[2], &rgba = figures[3],
                   &whole = figures[4];
    const double coreRate = Rate(core);
    const double pixelsRate = Rate(corePixels);
    auto row = [&](const char* what, const TFigures& f) {
      const double rate = Rate(f);
      std::printf("| %s | %ld | %.2f | %.0f | %.0f %% | %.0f %% |\n", what, f.Frames, f.Seconds, rate,
                  100 * rate / coreRate, 100 * rate / pixelsRate);
    };
    row("C++ core: `TRecordWalker` + `TFrameSequence` (BMP bytes)", core);
    row("C++ core and the changed rows' pixels (`TBmpPixels::Row`, 0xAARRGGBB)", corePixels);
    row("C API: `tvr_frames_next`, BGRA, changed rows only", bgra);
    row("C API: `tvr_frames_next`, RGBA, changed rows only", rgba);
    row("C API: `tvr_frames_next`, BGRA, the whole picture every frame", whole);
    // Each round's C API BGRA rate against the same round's core with pixels.
    std::vector<double> ratios;
    for (const auto& r : rounds) ratios.push_back(100 * Rate(r[2]) / Rate(r[1]));
    std::sort(ratios.begin(), ratios.end());
    std::fprintf(stderr,
                 "C API BGRA against the core with pixels, round by round: min %.0f %%, median %.0f %%, max %.0f %%\n",
                 ratios.front(), ratios[ratios.size() / 2], ratios.back());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvr-bench-capi: %s\n", e.what());
    return 1;
  }
}
