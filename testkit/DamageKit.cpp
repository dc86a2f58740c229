/*
 * Builds repeatable recordings of a typed terminal and damages copies of them. MakeTerminalSession
 * draws characters on a TScreen, feeds the pictures and voice blocks to a TTvrWriter and has
 * RecordsOf find where the records landed. Damage plans its edits from that list and builds a
 * second session when one is to be appended. Random values come from seeded generators, so adding
 * or reordering a draw changes the output for a seed.
 */
#include "testkit/DamageKit.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "core/LittleEndian.h"
#include "core/TvrWriter.h"
#include "testkit/BmpBuild.h"

namespace tvr::test {
namespace {

constexpr int kCellW = 6, kCellH = 8;
constexpr int kVoiceBlocks = 10;
constexpr int kGsmBlockBytes = 65;

struct TScreen {
  TBmpLayout Layout;
  std::vector<uint8_t> Pixels;  // bottom-up rows, 24-bit
  int64_t Stride = 0;
  int Col = 0, Row = 0;

  explicit TScreen(const TSessionShape& s) {
    Layout.Width = s.Width;
    Layout.Height = s.Height;
    Layout.BitCount = 24;
    Stride = RowStride(Layout);
    Pixels.assign(static_cast<size_t>(Stride * s.Height), 0x20);
  }
  // Counts y from the top though rows are stored bottom-up: of 96 rows, y = 0 is stored row 95.
  uint8_t* At(int x, int y) { return Pixels.data() + (Layout.Height - 1 - y) * Stride + x * 3; }
  // A character cell drawn at the cursor in a pattern from c; a full line
  // goes to the next, the last line scrolls the screen up one line.
  void Type(uint32_t c) {
    const int cols = Layout.Width / kCellW, rows = Layout.Height / kCellH;
    for (int y = 0; y < kCellH; ++y) {
      for (int x = 0; x < kCellW; ++x) {
        // The cell's last row and column stay background, which keeps neighbouring characters
        // apart.
        const bool ink = ((c >> ((x + y * 3) % 24)) & 1) != 0 && y < kCellH - 1 && x < kCellW - 1;
        uint8_t* p = At(Col * kCellW + x, Row * kCellH + y);
        p[0] = p[1] = p[2] = ink ? 0xd0 : 0x20;
      }
    }
    if (++Col < cols) return;
    Col = 0;
    if (++Row < rows) return;
    Row = rows - 1;
    // Goes from the top down so that each source row is read before it is overwritten.
    for (int y = 0; y + kCellH < Layout.Height; ++y) std::copy_n(At(0, y + kCellH), Layout.Width * 3, At(0, y));
    for (int y = Layout.Height - kCellH; y < Layout.Height; ++y) std::fill_n(At(0, y), Layout.Width * 3, 0x20);
  }
  std::vector<uint8_t> Bmp() const { return MakeBmp(Layout, Pixels); }
};

}  // namespace

// Stops at the first record whose Size is negative or runs past the end, and drops a tail too
// short for a header, so each range listed lies whole within bytes.
std::vector<TWrittenRecord> RecordsOf(const std::vector<uint8_t>& bytes) {
  std::vector<TWrittenRecord> records;
  int64_t at = 0;
  while (int64_t(bytes.size()) - at >= int64_t(kRecordHeaderSize)) {
    uint8_t head[kRecordHeaderSize];
    std::copy_n(bytes.data() + at, kRecordHeaderSize, head);
    const TRecordHeader h = ParseRecordHeader(head);
    const int64_t end = at + int64_t(kRecordHeaderSize) + h.Size;
    if (h.Size < 0 || end > int64_t(bytes.size())) break;
    records.push_back(TWrittenRecord{h, at, end});
    at = end;
  }
  return records;
}

TSessionFile MakeTerminalSession(const TSessionShape& shape) {
  std::mt19937 random(shape.Seed);
  // Events in time order: frames every FrameMs give or take half, voice
  // every VoiceMs.
  struct TEvent {
    int64_t Ms;
    bool Voice;
  };
  std::vector<TEvent> events;
  const int64_t endMs = int64_t(shape.Seconds) * 1000;
  // With FrameMs 100 the step is 50 to 149 ms; FrameMs must be at least 2 for time to advance.
  for (int64_t t = 0; t < endMs; t += shape.FrameMs / 2 + int64_t(random() % uint32_t(shape.FrameMs))) {
    events.push_back({t, false});
  }
  for (int64_t t = shape.VoiceMs / 2; t < endMs; t += shape.VoiceMs) events.push_back({t, true});
  // Frames were pushed first, so a frame stays ahead of a voice record of the same time.
  std::stable_sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.Ms < b.Ms; });

  TScreen screen(shape);
  TTvrWriter writer;
  std::vector<uint8_t> last;
  int frames = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    // The gap to the next event, or to endMs for the last: events at 0, 70 and 200 of a one-second
    // session get 70, 130 and 800.
    const int32_t delay = static_cast<int32_t>((i + 1 < events.size() ? events[i + 1].Ms : endMs) - events[i].Ms);
    if (events[i].Voice) {
      std::vector<uint8_t> gsm(kVoiceBlocks * kGsmBlockBytes);
      for (uint8_t& b : gsm) b = static_cast<uint8_t>(random());
      writer.AddVoice(gsm, delay);
      continue;
    }
    screen.Type(random());
    std::vector<uint8_t> bmp = screen.Bmp();
    // With KeyEvery 40, frames 0, 40 and 80 are key frames. Voice records leave last alone, so a
    // delta is made against the frame before it even across one.
    if (frames++ % shape.KeyEvery == 0) {
      writer.AddKeyFrame(bmp, delay);
    } else {
      writer.AddDeltaFrame(last, bmp, delay);
    }
    last = std::move(bmp);
  }
  TSessionFile file{writer.Bytes(), {}};
  file.Records = RecordsOf(file.Bytes);
  return file;
}

TDamaged Damage(const TSessionFile& session, const TDamagePlan& plan, uint32_t seed) {
  std::mt19937 random(seed);
  const std::vector<TWrittenRecord>& records = session.Records;
  if (records.size() < 2) throw std::runtime_error("too short a session to damage");
  TDamaged out{plan.Name, session.Bytes, {}, {}, -1};
  const int64_t first = records.front().End;  // the first record is left whole
  const int64_t size = int64_t(session.Bytes.size());
  // Leaves room bytes after the place: with first 1000, size 10000 and room 100 it gives 1000 to
  // 9899. When room is more than what follows first, it gives first and the callers shorten the
  // run.
  auto place = [&](int64_t room) {
    return first + int64_t(random() % uint64_t(std::max<int64_t>(1, size - first - room)));
  };
  auto randomBytes = [&](int64_t n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
  };

  // Edits at places in the original, applied from the last to the first so
  // none moves another.
  struct TEdit {
    int64_t At = 0;
    int64_t Remove = 0;        // bytes taken out at At
    std::vector<uint8_t> Put;  // bytes put in their place
  };
  std::vector<TEdit> edits;
  switch (plan.Kind) {
    case TDamageKind::SmashHeaders: {
      // Shuffling indices instead of drawing them means no header is hit twice; a large Count
      // takes all but the first.
      std::vector<size_t> picks(records.size() - 1);
      for (size_t i = 0; i < picks.size(); ++i) picks[i] = i + 1;
      std::shuffle(picks.begin(), picks.end(), random);
      picks.resize(std::min<size_t>(picks.size(), size_t(plan.Count)));
      for (size_t r : picks) edits.push_back({records[r].Offset, int64_t(kRecordHeaderSize), randomBytes(12)});
      break;
    }
    case TDamageKind::Garbage:
    case TDamageKind::Zeros:
      for (int n = 0; n < plan.Count; ++n) {
        const int64_t at = place(plan.Length);
        const int64_t len = std::min(plan.Length, size - at);
        edits.push_back(
            {at, len, plan.Kind == TDamageKind::Zeros ? std::vector<uint8_t>(size_t(len), 0) : randomBytes(len)});
      }
      break;
    case TDamageKind::ZeroPages:
      for (int n = 0; n < plan.Count; ++n) {
        // Rounding down can land before first, so the start is raised to it and the run still ends
        // at the page's end: first 1000 zeroes 1000 to 4095.
        const int64_t at = std::max(first, place(4096) / 4096 * 4096);
        const int64_t len = std::min<int64_t>(4096 - at % 4096, size - at);
        edits.push_back({at, len, std::vector<uint8_t>(size_t(len), 0)});
      }
      break;
    case TDamageKind::InsertBytes:
      for (int n = 0; n < plan.Count; ++n) edits.push_back({place(0), 0, randomBytes(plan.Length)});
      break;
    case TDamageKind::RemoveBytes:
      for (int n = 0; n < plan.Count; ++n) {
        const int64_t at = place(plan.Length);
        edits.push_back({at, std::min(plan.Length, size - at), {}});
      }
      break;
    case TDamageKind::CutAndAppend: {
      const int64_t cut = size / 3 + int64_t(random() % uint64_t(size / 3));
      edits.push_back({cut, size - cut, {}});
      break;
    }
  }
  std::sort(edits.begin(), edits.end(), [](const TEdit& a, const TEdit& b) { return a.At > b.At; });
  for (const TEdit& e : edits) {
    out.Bytes.erase(out.Bytes.begin() + e.At, out.Bytes.begin() + e.At + e.Remove);
    out.Bytes.insert(out.Bytes.begin() + e.At, e.Put.begin(), e.Put.end());
    // An insert touches the record it lands in.
    out.Touched.emplace_back(e.At, e.At + std::max<int64_t>(e.Remove, 1));
  }
  // Waits for the cut, as AppendedAt is the length that is left. The appended records count from
  // 0, so after a cut at 5000 the one at 0 moves to 5000.
  if (plan.Kind == TDamageKind::CutAndAppend) {
    TSessionShape other;
    other.Seconds = 30;
    other.Seed = seed * 7919 + 3;
    const TSessionFile appended = MakeTerminalSession(other);
    out.AppendedAt = int64_t(out.Bytes.size());
    for (TWrittenRecord r : appended.Records) {
      r.Offset += out.AppendedAt;
      r.End += out.AppendedAt;
      out.Appended.push_back(r);
    }
    out.Bytes.insert(out.Bytes.end(), appended.Bytes.begin(), appended.Bytes.end());
  }
  return out;
}

// Repeated records with the same header and payload share a key, so a match does not tell which of
// them was found.
std::string RecordKey(const TRecordHeader& header, const uint8_t* payload, size_t size) {
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), payload, static_cast<uInt>(size));
  return std::to_string(header.Kind) + "/" + std::to_string(header.Delay) + "/" + std::to_string(header.Size) + "/" +
         std::to_string(crc);
}

}  // namespace tvr::test
