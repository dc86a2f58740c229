#include "text/ScreenTextReader.h"

#include <QImage>
#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/Compress.h"
#include "core/FileStream.h"
#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "core/RowSet.h"
#include "core/Timeline.h"
#include "core/TvrFormat.h"
#include "image/BmpPicture.h"
#include "text/BandTracker.h"
#include "text/OcrEngine.h"

namespace tvr::text {
namespace {

std::runtime_error TooLargeToRead(size_t most, int64_t bytes) {
  return std::runtime_error("pictures over " + std::to_string(most >> 20) + " MiB are not read here (this one is " +
                            std::to_string(bytes >> 20) + " MiB); tvrtool index reads them");
}

// Lines read again and again from one place (a cursor blinking beside them,
// a band read once more after a brief change) are one line: a line whose
// text equals one that went at most this long before it appeared extends it.
constexpr int64_t kJoinGapMs = 1500;
constexpr size_t kOcrCacheEntries = 4096;
constexpr int kOneLineRows = 24;

class TLineJoiner {
 public:
  explicit TLineJoiner(const std::function<void(const TTextLine&)>& sink) : FSink(sink) {}

  void Add(TTextLine line) {
    auto it = FOpen.find(line.Text);
    if (it != FOpen.end() && line.StartMs <= it->second.EndMs + kJoinGapMs &&
        std::abs(line.Box.Y - it->second.Box.Y) <= std::max(4, line.Box.H)) {
      TTextLine& open = it->second;
      open.StartMs = std::min(open.StartMs, line.StartMs);
      open.EndMs = std::max(open.EndMs, line.EndMs);
      open.Confidence = std::max(open.Confidence, line.Confidence);
      return;
    }
    if (it != FOpen.end()) {
      ++FCount;
      FSink(it->second);
      it->second = std::move(line);
    } else {
      FOpen.emplace(line.Text, std::move(line));
    }
    if (FOpen.size() > 512) Flush(false);
  }
  // Hands on the lines that no line starting at or after startMs can join,
  // so that a reader sees them while the rest is still being read.
  void FlushBefore(int64_t startMs) {
    for (auto it = FOpen.begin(); it != FOpen.end();) {
      if (it->second.EndMs + kJoinGapMs < startMs) {
        ++FCount;
        FSink(it->second);
        it = FOpen.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Hands on the lines that can no longer be joined (all at the end).
  void Flush(bool all) {
    int64_t latest = 0;
    for (const auto& [text, line] : FOpen) latest = std::max(latest, line.EndMs);
    for (auto it = FOpen.begin(); it != FOpen.end();) {
      if (all || it->second.EndMs + kJoinGapMs < latest) {
        ++FCount;
        FSink(it->second);
        it = FOpen.erase(it);
      } else {
        ++it;
      }
    }
  }
  int64_t Count() const { return FCount; }

 private:
  const std::function<void(const TTextLine&)>& FSink;
  std::map<std::string, TTextLine> FOpen;
  int64_t FCount = 0;
};

}  // namespace

TReadStats ReadScreenText(const std::string& fileName, TOcrEngine& engine, const TReadOptions& options,
                          const std::function<void(const TTextLine&)>& sink) {
  TReadStats stats;
  TFileStream file(fileName, TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(file, timeline);
  TFrameSequence frames;
  TBmpPicture picture;
  QImage grey;  // the picture shown, 8-bit grey
  TLineJoiner joiner(sink);

  // Bands whose pixels were read before give the same lines again.
  std::unordered_map<uint64_t, std::vector<TOcrLine>> cache;
  auto readBand = [&](const TSettledBand& band) {
    const TPreparedCrop crop = PrepareCrop(band.Grey, options.Crop);
    if (crop.Image.isNull()) return;
    const uint64_t key = PixelHash(crop.Image);
    auto found = cache.find(key);
    if (found == cache.end()) {
      if (cache.size() >= kOcrCacheEntries) cache.clear();
      ++stats.BandsRead;
      stats.OcrPixels += int64_t(crop.Width) * band.Grey.height();
      // A band no taller than a line of a large screen font holds one line.
      const int lines = band.Grey.height() <= kOneLineRows ? 1 : 0;
      found = cache.emplace(key, engine.Read(crop.Image, lines)).first;
    }
    for (const TOcrLine& read : found->second) {
      TTextLine line;
      line.Text = read.Text;
      line.StartMs = band.StartMs;
      line.EndMs = band.EndMs;
      line.Confidence = read.Confidence;
      const int s = crop.Scale;
      line.Box.X = crop.Left + std::max(0, read.Box.X - crop.Margin) / s;
      line.Box.Y = band.Top + std::max(0, read.Box.Y - crop.Margin) / s;
      line.Box.W = (read.Box.W + s - 1) / s;
      line.Box.H = (read.Box.H + s - 1) / s;
      joiner.Add(std::move(line));
    }
  };
  TBandTracker bands(readBand);

  const int64_t fileSize = std::max<int64_t>(1, file.Size());
  TRecord record;
  int64_t lastMs = 0;
  int64_t step = 0;
  int64_t bandsAtProgress = 0;
  bool first = true;
  for (;;) {
    const ReadStatus status = walker.Next(record, TPayloads::Frames);
    // A recording has no file header: it is one when its first record's
    // header is that of a frame or voice record.
    const bool headerRead = status == ReadStatus::Ok || status == ReadStatus::NegativeSize ||
                            status == ReadStatus::SizePastEnd || status == ReadStatus::TruncatedPayload;
    if (std::exchange(first, false) && (!headerRead || !IsKnownKind(record.Header.Kind))) {
      throw std::runtime_error(fileName + (file.Size() == 0 ? ": the file is empty"
                                                            : ": not a recording (its first record header is not "
                                                              "that of a key frame, delta frame or voice record)"));
    }
    if (status != ReadStatus::Ok) {
      if (status != ReadStatus::EndOfFile) stats.Damage = ReadStatusText(status);
      break;
    }
    lastMs = record.StartMs;
    // Now and then, and after every record that cost the engine a read: a
    // screen full of text takes seconds, and a caller that stops the walk
    // (a player closing) must not wait for many such.
    const bool engineRan = std::exchange(bandsAtProgress, stats.BandsRead) != stats.BandsRead;
    if (options.Progress && (++step % 64 == 0 || engineRan) &&
        !options.Progress(double(record.Offset) / double(fileSize), record.StartMs)) {
      break;
    }
    if (!IsFrameKind(record.Header.Kind)) continue;
    // Refused before it is inflated: a picture too large to read here
    // must not cost its copies first.
    if (options.MaxPictureBytes > 0 && record.Header.Kind == rkKeyFrame) {
      const int64_t bound = KeyFrameDeclaredLength(record.Payload.data(), int64_t(record.Payload.size()));
      if (bound > int64_t(options.MaxPictureBytes)) throw TooLargeToRead(options.MaxPictureBytes, bound);
    }
    if (frames.Apply(record.Header, record.Payload) != TFrameSequence::TOutcome::Shown) continue;
    const std::vector<uint8_t>& bytes = frames.Picture();
    if (options.MaxPictureBytes > 0 && bytes.size() > options.MaxPictureBytes) {
      throw TooLargeToRead(options.MaxPictureBytes, int64_t(bytes.size()));
    }
    TBmpPicture::TUpdate update;
    try {
      update = picture.Update(bytes.data(), bytes.size(), frames.LastChange(), frames.PictureCutShort());
    } catch (const std::exception&) {
      picture.Reset();
      continue;  // a picture the screen cannot show has no text to read
    }
    const QImage& image = update.Image;
    if (image.isNull()) continue;
    if (grey.size() != image.size()) {
      bands.Clear(record.StartMs);
      grey = QImage(image.size(), QImage::Format_Grayscale8);
      grey.fill(255);
      update.Changed = image.rect();
    }
    if (update.Changed.isEmpty()) continue;

    // The rows that differ from the picture before: a delta's rewritten
    // rows, or a key frame's whole picture, compared row by row.
    const int first = std::max(0, update.Changed.top());
    const int last = std::min(image.height(), update.Changed.bottom() + 1);
    const QImage rows = GreyRows(image, first, last);
    TRowSet changed;
    for (int y = first; y < last; ++y) {
      uint8_t* old = grey.scanLine(y);
      const uint8_t* now = rows.constScanLine(y - first);
      if (std::memcmp(old, now, static_cast<size_t>(grey.width())) != 0) {
        std::memcpy(old, now, static_cast<size_t>(grey.width()));
        changed.Add(y, y + 1);
      }
    }
    if (changed.Empty()) continue;
    ++stats.Frames;
    stats.ChangedFramePixels += int64_t(grey.width()) * grey.height();
    bands.Change(grey, changed, record.StartMs);
    joiner.FlushBefore(bands.EarliestStart(record.StartMs));
  }
  stats.DurationMs = stats.Damage.empty() ? std::max(lastMs, timeline.DurationMs()) : lastMs;
  bands.Finish(stats.DurationMs);
  joiner.Flush(true);
  stats.Lines = joiner.Count();
  return stats;
}

}  // namespace tvr::text
