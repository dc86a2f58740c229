/*
 * Joins the OCR walk to the index cache. Build hands Write a function that reads the recording and
 * passes its lines and packed crop readings to the rows it is given, while readings of an earlier
 * index are unpacked and offered back to the walk. BuildFrom takes its lines from the caller's own
 * source and stores no readings.
 */
#include "text/IndexStore.h"

#include <cstring>
#include <system_error>
#include <vector>

namespace tvr::text {
namespace {

// A crop's reading as stored: per line its box, confidence and text.
std::string PackReading(const std::vector<TOcrLine>& lines) {
  // Fields go in as raw bytes in the machine's own order, with no count of lines in front, so no
  // lines give an empty string. UnpackReading must take the same fields in the same order and
  // sizes.
  std::string packed;
  auto put = [&packed](const void* data, size_t size) { packed.append(static_cast<const char*>(data), size); };
  for (const TOcrLine& line : lines) {
    const int32_t box[4] = {line.Box.X, line.Box.Y, line.Box.W, line.Box.H};
    const uint32_t length = static_cast<uint32_t>(line.Text.size());
    put(box, sizeof box);
    put(&line.Confidence, sizeof line.Confidence);
    put(&length, sizeof length);
    put(line.Text.data(), line.Text.size());
  }
  return packed;
}

// False for bytes that are not a packed reading.
bool UnpackReading(const std::string& packed, std::vector<TOcrLine>& lines) {
  lines.clear();
  const char* data = packed.data();
  const size_t size = packed.size();
  size_t at = 0;
  auto take = [&](void* out, size_t count) {
    // Since at never passes size, this subtraction cannot wrap, as at + count might.
    if (size - at < count) return false;
    std::memcpy(out, data + at, count);
    at += count;
    return true;
  };
  while (at < size) {
    int32_t box[4];
    uint32_t length = 0;
    TOcrLine line;
    // The text's length is checked before it is used: a length of 12 with 10 bytes left fails the
    // whole reading.
    if (!take(box, sizeof box) || !take(&line.Confidence, sizeof line.Confidence) || !take(&length, sizeof length) ||
        size - at < length) {
      lines.clear();
      return false;
    }
    line.Box = {box[0], box[1], box[2], box[3]};
    line.Text.assign(data + at, length);
    at += length;
    lines.push_back(std::move(line));
  }
  return true;
}

TIndexFacts Facts(const TReadStats& stats) {
  TIndexFacts facts;
  facts.DurationMs = stats.DurationMs;
  facts.Lines = stats.Lines;
  facts.Damage = stats.Damage;
  facts.Problems = stats.Problems;
  facts.FirstProblem = stats.FirstProblem;
  facts.Stopped = stats.Stopped;
  return facts;
}

}  // namespace

std::unique_ptr<TTextIndex> TIndexStore::Build(const std::string& fileName, const TRecordingIdentity& id,
                                               const std::string& languages, TOcrEngine& engine,
                                               const TReadOptions& options, TReadStats* stats, bool recall) const {
  const std::string signature = ReadingSignature(options.Crop);
  const std::unique_ptr<TStoredReadings> earlier = FindEarlier(fileName, id, languages, signature);
  TReadOptions read = options;
  // The lambda below refers to this buffer and to earlier, so both must outlive the Write call.
  std::string packed;
  if (earlier && recall) {
    read.Recall = [&](uint64_t key, std::vector<TOcrLine>& lines) {
      return earlier->Recall(key, packed) && UnpackReading(packed, lines);
    };
  }
  // A second pass (into memory, when the cache could not be written) reads
  // the same lines again: the caller heard the first ones already.
  int64_t heard = 0;
  auto index = Write(id, languages, signature, [&](const TIndexRows& rows) {
    // Set anew in each pass, because it refers to the rows of that pass.
    read.Reading = [&](uint64_t key, const std::vector<TOcrLine>& lines) { rows.Reading(key, PackReading(lines)); };
    int64_t line = 0;
    const TReadStats done = ReadScreenText(fileName, engine, read, [&](const TTextLine& one) {
      rows.Line(one);
      if (options.Stored && line++ >= heard) {
        options.Stored(one);
        heard = line;
      }
    });
    if (stats) *stats = done;
    return Facts(done);
  });
  // The old file stays while the new index is only in memory, and when both share one path, where
  // removing it would delete the new index.
  if (earlier && earlier->Superseded && !index->Info().InMemory && earlier->Path != PathOf(id)) {
    std::error_code ignored;
    std::filesystem::remove(earlier->Path, ignored);
  }
  return index;
}

std::unique_ptr<TTextIndex> TIndexStore::BuildFrom(const TRecordingIdentity& id, const std::string& languages,
                                                   const std::function<TReadStats(const TLineSink&)>& read) const {
  return Write(id, languages, "", [&](const TIndexRows& rows) { return Facts(read(rows.Line)); });
}

}  // namespace tvr::text
