#include "text/ScreenTextReader.h"

#include <QImage>
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "core/Compress.h"
#include "core/FileStream.h"
#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "core/RecordingRule.h"
#include "core/Timeline.h"
#include "core/TvrFormat.h"
#include "image/BmpPicture.h"
#include "pixels/BmpPixels.h"
#include "text/BandTracker.h"
#include "text/OcrEngine.h"
#include "text/OcrQueue.h"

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

// A read abandoned for a stop: ends the walk, as a Progress that says stop.
struct TStopAsked {};
constexpr size_t kOcrCacheEntries = 4096;
constexpr int kOneLineRows = 24;
// Columns of unchanged pixels that still join two changes on a row into one
// area: wider than the space between typed words, narrower than between windows.
constexpr int kChangeGap = 32;

class TLineJoiner {
 public:
  // passThrough: every line is handed on as it comes (lines of one picture
  // have nothing to join).
  TLineJoiner(const std::function<void(const TTextLine&)>& sink, bool passThrough)
      : FSink(sink), FPassThrough(passThrough) {}

  void Add(TTextLine line) {
    if (FPassThrough) {
      ++FCount;
      FSink(line);
      return;
    }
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
  const bool FPassThrough;
  std::map<std::string, TTextLine> FOpen;
  int64_t FCount = 0;
};

}  // namespace

std::string ReadingSignature(const TCropOptions& crop) {
  // Raised whenever crops are made or read otherwise.
  constexpr int kReadingVersion = 2;
  return "reading " + std::to_string(kReadingVersion) + ", " + TOcrEngine::Version() + ", crops " +
         std::to_string(crop.Upscale) + std::to_string(crop.Scale) + std::to_string(crop.FixPolarity) +
         std::to_string(crop.Stretch);
}

TReadStats ReadScreenText(const std::string& fileName, TOcrEngine& engine, const TReadOptions& options,
                          const std::function<void(const TTextLine&)>& sink) {
  TReadStats stats;
  TFileStream file(fileName, TFileStream::Share::Shared);
  TTimeline timeline;
  if (const TRecordingVerdict verdict = JudgeRecording(file, timeline); !verdict.IsRecording())
    throw std::runtime_error(verdict.Message(fileName));
  TRecordWalker walker(file, timeline);
  // Only shown pictures are read, and after a frame that fails the next is
  // a key frame: no spare copy of the picture is needed.
  TFrameSequence frames(TFrameSequence::TSpare::None);
  QImage grey;                // the picture shown, 8-bit grey
  bool readWhole = true;      // every row of the next picture is compared
  std::vector<uint32_t> row;  // one row of it, in colour
  std::vector<uint8_t> now;   // and in grey
  // A moment's lines are handed on as each crop is read: a player shows
  // the first while the rest of the screen is read.
  TLineJoiner joiner(sink, options.MomentMs >= 0);

  // Bands whose pixels were read before give the same lines again.
  std::unordered_map<uint64_t, std::vector<TOcrLine>> cache;
  // Where a crop's reading goes on the picture, and when.
  struct TPlacement {
    int64_t StartMs = 0, EndMs = 0;
    int Top = 0, Left = 0, CropLeft = 0, Scale = 1, Margin = 0;
  };
  auto placeLines = [&](const TPlacement& at, const std::vector<TOcrLine>& reading) {
    for (const TOcrLine& read : reading) {
      TTextLine line;
      line.Text = read.Text;
      line.StartMs = at.StartMs;
      line.EndMs = at.EndMs;
      line.Confidence = read.Confidence;
      const int s = at.Scale;
      line.Box.X = at.Left + at.CropLeft + std::max(0, read.Box.X - at.Margin) / s;
      line.Box.Y = at.Top + std::max(0, read.Box.Y - at.Margin) / s;
      line.Box.W = (read.Box.W + s - 1) / s;
      line.Box.H = (read.Box.H + s - 1) / s;
      joiner.Add(std::move(line));
    }
  };
  auto remember = [&](uint64_t key, std::vector<TOcrLine> read) -> const std::vector<TOcrLine>& {
    if (options.Reading) options.Reading(key, read);
    if (cache.size() >= kOcrCacheEntries) cache.clear();
    return cache.emplace(key, std::move(read)).first->second;
  };
  // With more than one OCR thread, crops are queued and read while the walk
  // goes on; the placements of a crop queued and not read yet wait for it.
  const int threads = std::max(1, options.OcrThreads);
  std::unique_ptr<TOcrQueue> queue;
  if (threads > 1) queue = std::make_unique<TOcrQueue>(engine, threads, options.StopAsked);
  std::map<uint64_t, std::vector<TPlacement>> waiting;  // by crop key
  std::deque<uint64_t> queued;                          // crop keys in the queue's order
  // Takes the readings done, in the order queued, waiting while more than
  // most crops are queued.
  auto takeReadings = [&](size_t most) {
    uint64_t ticket = 0;
    std::vector<TOcrLine> read;
    bool stopped = false;
    while (!queued.empty() && queue->TakeFront(queued.size() > most, ticket, read, stopped)) {
      if (stopped) throw TStopAsked{};
      const uint64_t key = queued.front();
      queued.pop_front();
      const std::vector<TOcrLine>& kept = remember(key, std::move(read));
      for (const TPlacement& at : waiting[key]) placeLines(at, kept);
      waiting.erase(key);
    }
  };
  auto earliestWaiting = [&](int64_t nowMs) {
    int64_t earliest = nowMs;
    for (const auto& [key, places] : waiting) {
      for (const TPlacement& at : places) earliest = std::min(earliest, at.StartMs);
    }
    return earliest;
  };

  auto readBand = [&](const TSettledBand& band) {
    const TPreparedCrop crop = PrepareCrop(band.Grey, options.Crop);
    if (crop.Image.isNull()) return;
    // A band no taller than a line of a large screen font holds one line.
    const int lines = band.Grey.height() <= kOneLineRows ? 1 : 0;
    // Two bands of one crop's size but other heights are read apart.
    const uint64_t key = PixelHash(crop.Image) ^ (uint64_t(lines) << 63);
    const TPlacement at{band.StartMs, band.EndMs, band.Top, band.Left, crop.Left, crop.Scale, crop.Margin};
    if (const auto found = cache.find(key); found != cache.end()) {
      placeLines(at, found->second);
      return;
    }
    if (const auto pending = waiting.find(key); pending != waiting.end()) {
      pending->second.push_back(at);
      return;
    }
    std::vector<TOcrLine> read;
    if (options.Recall && options.Recall(key, read)) {
      ++stats.BandsRecalled;
      placeLines(at, remember(key, std::move(read)));
      return;
    }
    ++stats.BandsRead;
    stats.OcrPixels += int64_t(crop.Width) * band.Grey.height();
    if (queue) {
      queue->Push(crop.Image, lines);
      queued.push_back(key);
      waiting[key].push_back(at);
      return;
    }
    bool stopped = false;
    read = engine.Read(crop.Image, lines, options.StopAsked, &stopped);
    if (stopped) throw TStopAsked{};
    placeLines(at, remember(key, std::move(read)));
  };
  TBandTracker bands(readBand);

  const int64_t fileSize = std::max<int64_t>(1, file.Size());
  TRecord record;
  int64_t lastMs = 0;
  int64_t frameNumber = 0;      // as check counts them, from 1
  int64_t firstProblemAt = -1;  // the byte stats.FirstProblem names
  bool keyFrameSeen = false;    // a delta before any has nothing to build on: damage, as check says
  int64_t step = 0;
  int64_t bandsAtProgress = 0;
  const bool moment = options.MomentMs >= 0;
  bool momentShown = false;  // a picture is shown at the moment
  int64_t momentEndMs = -1;  // when the next frame came (-1: none did)
  for (;;) {
    const ReadStatus status = walker.Next(record, TPayloads::Frames);
    if (status != ReadStatus::Ok) {
      if (status != ReadStatus::EndOfFile) {
        stats.Damage = ReadStatusText(status);
        if (stats.Problems++ == 0) {
          firstProblemAt = record.Offset;
          stats.FirstProblem = "problem at byte " + std::to_string(record.Offset) + ": " + stats.Damage;
        }
      }
      break;
    }
    lastMs = record.StartMs;
    // Now and then, and after every record that cost the engine a read: a
    // screen full of text takes seconds, and a caller that stops the walk
    // (a player closing) must not wait for many such.
    const bool engineRan = std::exchange(bandsAtProgress, stats.BandsRead) != stats.BandsRead;
    if ((options.StopAsked && options.StopAsked()) ||
        (options.Progress && (++step % 64 == 0 || engineRan) &&
         !options.Progress(double(record.Offset) / double(fileSize), record.StartMs))) {
      stats.Stopped = true;
      break;
    }
    if (!IsFrameKind(record.Header.Kind)) continue;
    if (moment && momentShown && record.StartMs > options.MomentMs) {
      momentEndMs = record.StartMs;
      break;
    }
    // Refused before it is inflated: a picture too large to read here
    // must not cost its copies first.
    if (options.MaxPictureBytes > 0 && record.Header.Kind == rkKeyFrame) {
      const int64_t bound = KeyFrameDeclaredLength(record.Payload.data(), int64_t(record.Payload.size()));
      if (bound > int64_t(options.MaxPictureBytes)) throw TooLargeToRead(options.MaxPictureBytes, bound);
    }
    ++frameNumber;
    const TFrameSequence::TOutcome outcome = frames.Apply(record.Header, record.Payload);
    keyFrameSeen = keyFrameSeen || record.Header.Kind == rkKeyFrame;
    const bool orphan = record.Header.Kind == rkDeltaFrame && !keyFrameSeen;
    if ((outcome == TFrameSequence::TOutcome::Failed || orphan) && stats.Problems++ == 0) {
      firstProblemAt = record.Offset;
      stats.FirstProblem = "problem at byte " + std::to_string(record.Offset) + ": frame " +
                           std::to_string(frameNumber) + ": " +
                           (orphan ? std::string("delta frame with no image before it") : frames.LastError());
    }
    if (outcome != TFrameSequence::TOutcome::Shown) continue;
    const std::vector<uint8_t>& bytes = frames.Picture();
    if (options.MaxPictureBytes > 0 && bytes.size() > options.MaxPictureBytes) {
      throw TooLargeToRead(options.MaxPictureBytes, int64_t(bytes.size()));
    }
    // Before the moment, pictures are only built.
    if (moment) {
      momentShown = true;
      continue;
    }
    // Rows are read in grey straight from the file's bytes: beside the
    // frames' own image this keeps only the grey picture, a quarter of a
    // 32-bit one.
    std::optional<TBmpPixels> pixels;
    try {
      pixels.emplace(bytes.data(), bytes.size(), frames.PictureCutShort());
    } catch (const EPixelsError&) {
      readWhole = true;
      continue;  // a picture the screen cannot show has no text to read
    }
    if (pixels->Width() <= 0 || pixels->Height() <= 0) continue;
    if (grey.width() != pixels->Width() || grey.height() != pixels->Height()) {
      bands.Clear(record.StartMs);
      grey = QImage(pixels->Width(), pixels->Height(), QImage::Format_Grayscale8);
      grey.fill(255);
      readWhole = true;
    }
    // The rows a delta rewrote; all of them after a key frame, a picture
    // that failed, or run-length pixels.
    const TFrameChange& change = frames.LastChange();
    const uint32_t compression = pixels->Info().Compression;
    TRowSet rewritten;
    QRect area;
    if (readWhole || change.Whole || frames.PictureCutShort() || (compression != biRgb && compression != biBitfields) ||
        !BmpChangedArea(pixels->Info(), change.Spans, rewritten, area)) {
      rewritten.Clear();
      rewritten.Add(0, grey.height());
    }
    readWhole = false;

    // The areas that differ from the picture before, compared row by row.
    const int width = grey.width();
    row.resize(static_cast<size_t>(width));
    now.resize(static_cast<size_t>(width));
    TChangeAreas areas(kChangeGap);
    for (const TRowRange& range : rewritten.Ranges()) {
      for (int y = std::max(0, range.First); y < std::min(grey.height(), range.Last); ++y) {
        pixels->Row(y, row.data());
        for (int x = 0; x < width; ++x) now[static_cast<size_t>(x)] = static_cast<uint8_t>(qGray(row[size_t(x)]));
        uint8_t* old = grey.scanLine(y);
        if (std::memcmp(old, now.data(), static_cast<size_t>(width)) == 0) continue;
        for (int x = 0; x < width;) {
          while (x < width && old[x] == now[size_t(x)]) ++x;
          if (x == width) break;
          const int from = x;
          int lastDiffering = x;
          for (; x < width && x - lastDiffering <= kChangeGap; ++x) {
            if (old[x] != now[size_t(x)]) lastDiffering = x;
          }
          areas.AddRow(y, from, lastDiffering + 1);
        }
        std::memcpy(old, now.data(), static_cast<size_t>(width));
      }
    }
    const std::vector<QRect> changed = areas.Take();
    if (changed.empty()) continue;
    ++stats.Frames;
    stats.ChangedFramePixels += int64_t(grey.width()) * grey.height();
    try {
      bands.Change(grey, changed, record.StartMs);
      // Readings done so far are taken; a queue far ahead of the engines
      // is waited for, so the crops waiting stay few.
      if (queue) takeReadings(size_t(2 * threads));
    } catch (const TStopAsked&) {
      stats.Stopped = true;
      break;
    }
    joiner.FlushBefore(std::min(bands.EarliestStart(record.StartMs), earliestWaiting(record.StartMs)));
  }
  if (moment && momentShown && !stats.Stopped) {
    // The picture at the moment, read whole; its lines stand until the
    // next frame (or a moment, at the end).
    try {
      const std::vector<uint8_t>& bytes = frames.Picture();
      const TBmpPixels pixels(bytes.data(), bytes.size(), frames.PictureCutShort());
      if (pixels.Width() > 0 && pixels.Height() > 0) {
        grey = QImage(pixels.Width(), pixels.Height(), QImage::Format_Grayscale8);
        row.resize(static_cast<size_t>(pixels.Width()));
        for (int y = 0; y < grey.height(); ++y) {
          pixels.Row(y, row.data());
          uint8_t* out = grey.scanLine(y);
          for (int x = 0; x < grey.width(); ++x) out[x] = static_cast<uint8_t>(qGray(row[size_t(x)]));
        }
        const int64_t at = std::max<int64_t>(options.MomentMs, lastMs);
        ++stats.Frames;
        bands.Change(grey, {QRect(0, 0, grey.width(), grey.height())}, options.MomentMs);
        bands.Finish(momentEndMs > options.MomentMs ? momentEndMs : at + 1);
        if (queue) takeReadings(0);
      }
    } catch (const EPixelsError&) {
      // a picture the screen cannot show has no text to read
    } catch (const TStopAsked&) {
      stats.Stopped = true;
    }
    joiner.Flush(true);
    stats.Lines = joiner.Count();
    stats.DurationMs = lastMs;
    return stats;
  }
  // The spans the walk passed over to find records again are damage too,
  // as check counts them; the first problem is the one nearest the start.
  for (const TLostSpan& span : timeline.LostSpans()) {
    if (stats.Problems++ == 0 || span.Offset < firstProblemAt) {
      firstProblemAt = span.Offset;
      stats.FirstProblem = "problem at byte " + std::to_string(span.Offset) + ": " + span.Cause.Text();
    }
  }
  stats.DurationMs = stats.Damage.empty() ? std::max(lastMs, timeline.DurationMs()) : lastMs;
  // Stopped, the bands still open are not read: the caller is going.
  if (!stats.Stopped) {
    try {
      bands.Finish(stats.DurationMs);
      if (queue) takeReadings(0);
    } catch (const TStopAsked&) {
      stats.Stopped = true;
    }
  }
  joiner.Flush(true);
  stats.Lines = joiner.Count();
  return stats;
}

}  // namespace tvr::text
