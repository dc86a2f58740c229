// The C++ core making every picture of a recording, as a whole process: the
// fair floor for a program that hands on pictures (the GStreamer demuxer),
// where `tvrtool check` makes none. Every frame record in order through
// TRecordWalker and TFrameSequence, and the rows each frame rewrote
// converted to 0xAARRGGBB words (TBmpPixels) in one picture kept up to date.
//   tvr-bench-picture-walk RECORDING.tvr
// Prints the frames walked.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

#include "core/FileStream.h"
#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "core/TvrFormat.h"
#include "pixels/BmpPixels.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s RECORDING.tvr\n", argv[0]);
    return 2;
  }
  try {
    tvr::TFileStream stream(argv[1], tvr::TFileStream::Share::Shared);
    tvr::TTimeline timeline;
    tvr::TRecordWalker walker(stream, timeline);
    tvr::TFrameSequence sequence;
    tvr::TRecord record;
    std::vector<uint32_t> argb;
    long frames = 0;
    while (walker.Next(record, tvr::TPayloads::Frames) == tvr::ReadStatus::Ok) {
      if (!tvr::IsFrameKind(record.Header.Kind)) continue;
      ++frames;
      if (sequence.Apply(record.Header, record.Payload) != tvr::TFrameSequence::TOutcome::Shown) continue;
      const std::vector<uint8_t>& bmp = sequence.Picture();
      if (bmp.empty()) continue;
      const tvr::TBmpPixels pixels(bmp.data(), bmp.size(), sequence.PictureCutShort());
      const tvr::TBmpInfo& info = pixels.Info();
      const size_t size = size_t(pixels.Width()) * size_t(pixels.Height());
      bool whole = sequence.LastChange().Whole || argb.size() != size;
      argb.resize(size);
      std::vector<uint8_t> changed(size_t(info.Height), whole ? 1 : 0);  // file rows
      for (const tvr::TByteSpan& span : whole ? std::vector<tvr::TByteSpan>{} : sequence.LastChange().Spans) {
        if (span.Begin < info.PixelOffset) {
          changed.assign(changed.size(), 1);
          break;
        }
        const int64_t last = std::min<int64_t>((span.End - 1 - info.PixelOffset) / info.RowStride, info.Height - 1);
        for (int64_t row = (span.Begin - info.PixelOffset) / info.RowStride; row <= last; ++row)
          changed[size_t(row)] = 1;
      }
      for (int64_t row = 0; row < info.Height; ++row) {
        if (!changed[size_t(row)]) continue;
        const int y = int(info.TopDown ? row : info.Height - 1 - row);
        pixels.Row(y, argb.data() + size_t(y) * size_t(pixels.Width()));
      }
    }
    std::printf("%ld\n", frames);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
