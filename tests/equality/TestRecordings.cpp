#include "equality/TestRecordings.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "core/LittleEndian.h"
#include "core/TvrWriter.h"
#include "testkit/LayoutBmp.h"
#include "core/TvrFormat.h"

namespace tvr::test {
namespace {

constexpr int32_t kDelay = 100;

std::vector<uint8_t> Script(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
std::vector<uint8_t> Head(uint8_t op, uint32_t length) {
  std::vector<uint8_t> head{op};
  AppendLE16(head, uint16_t(length));
  return head;
}

// Rewrites a box of bytes: rows [row, row + rows), bytes [from, from + count)
// of each, counted inside the pixel area.
void EditBox(std::vector<uint8_t>& bmp, int64_t row, int64_t rows, int64_t from, int64_t count, uint8_t salt) {
  const TPixelArea a = PixelAreaOf(bmp);
  for (int64_t r = row; r < row + rows && r < a.Rows; ++r) {
    for (int64_t i = from; i < from + count && i < a.Stride; ++i) {
      uint8_t& b = bmp[size_t(a.Offset + r * a.Stride + i)];
      b = uint8_t(b * 31 + salt + i);
    }
  }
}

// Ops that only make sense on uncompressed rows.
void AddRowEdits(TTvrWriter& w, std::vector<uint8_t>& cur, const TBmpLayout& l) {
  const TPixelArea a = PixelAreaOf(cur);
  auto delta = [&](auto&& edit) {
    std::vector<uint8_t> next = cur;
    edit(next);
    w.AddDeltaFrame(cur, next, kDelay);
    cur = std::move(next);
  };
  // A typed character: a few bytes on a few rows.
  delta([&](auto& b) { EditBox(b, a.Rows / 3, 4, a.Stride / 4, 5, 1); });
  // One byte.
  delta([&](auto& b) { EditBox(b, a.Rows / 2, 1, a.Stride / 2, 1, 2); });
  // The first and the last byte of the pixel area (the picture's corners).
  delta([&](auto& b) {
    b[size_t(a.Offset)] ^= 0x5a;
    b[size_t(a.Offset + a.Rows * a.Stride - 1)] ^= 0xa5;
  });
  // Only the padding at the end of a row, when there is any.
  const int64_t used = (int64_t(l.Width) * l.BitCount + 7) / 8;
  if (used < a.Stride) delta([&](auto& b) { EditBox(b, 2, 3, used, a.Stride - used, 3); });
  // A span running from the end of one row into the next.
  delta([&](auto& b) {
    EditBox(b, 5, 2, a.Stride - 2, 2, 4);
    EditBox(b, 6, 1, 0, 3, 5);
  });
  // A scroll: every row moves up by two.
  delta([&](auto& b) {
    std::memmove(&b[size_t(a.Offset)], &b[size_t(a.Offset + 2 * a.Stride)], size_t((a.Rows - 2) * a.Stride));
  });
  // Nothing changes: one copy record after another.
  delta([](auto&) {});
  // A typed character again, in another place.
  delta([&](auto& b) { EditBox(b, 1, 3, 0, 4, 6); });
}

TTestRecording LayoutRecording(const TBmpLayout& l) {
  TTvrWriter w;
  std::vector<uint8_t> cur = MakeLayoutBmp(l, 1);
  w.AddKeyFrame(cur, kDelay);
  const bool rle = l.Compression == 1 || l.Compression == 2;
  if (!rle) AddRowEdits(w, cur, l);

  // The whole image anew, as one long run of inserts.
  std::vector<uint8_t> next = MakeLayoutBmp(l, 2);
  w.AddDeltaFrame(cur, next, kDelay);
  cur = next;
  // A script that covers only the first half: the rest stays as it was.
  next = MakeLayoutBmp(l, 3);
  {
    const size_t half = cur.size() / 2;
    std::vector<uint8_t> script;
    for (size_t at = 0; at < half; at += 65535) {
      const size_t n = std::min<size_t>(65535, half - at);
      auto h = Head(1, uint32_t(n));
      script.insert(script.end(), h.begin(), h.end());
      script.insert(script.end(), next.begin() + long(at), next.begin() + long(at + n));
    }
    w.AddDeltaScript(script, kDelay);
    std::copy(next.begin(), next.begin() + long(half), cur.begin());
  }
  if (!rle) AddRowEdits(w, cur, l);
  // A change of the colour table (or masks, or resolution): headers change.
  next = cur;
  const uint32_t maskBytes = l.Compression == 3 && l.HeaderSize == 40 ? 12 : 0;
  if (l.BitCount <= 8) next[14 + l.HeaderSize + maskBytes] ^= 0x3c;  // blue of colour 0
  if (l.HeaderSize != 12) next[38] ^= 0x01;                          // horizontal resolution
  w.AddDeltaFrame(cur, next, kDelay);
  cur = next;
  if (!rle) AddRowEdits(w, cur, l);
  // A header turned invalid (no planes): both paths fail on it and wait for
  // the next key frame; the delta after it is not to be decoded.
  next = cur;
  next[l.HeaderSize == 12 ? 22 : 26] = 0;
  w.AddDeltaFrame(cur, next, kDelay);
  w.AddDeltaFrame(next, cur, kDelay);
  // A key frame brings the picture back; bytes after the pixels, then a
  // change of those bytes only, show nothing.
  cur = MakeLayoutBmp(l, 4);
  cur.insert(cur.end(), {1, 2, 3, 4, 5});
  w.AddKeyFrame(cur, kDelay);
  next = cur;
  next[next.size() - 2] ^= 0xff;
  w.AddDeltaFrame(cur, next, kDelay);
  cur = next;
  if (!rle) AddRowEdits(w, cur, l);
  return {l.Name, w.Bytes()};
}

TTestRecording FailureRecording() {
  TBmpLayout l{"small", 19, 11, 24};
  TTvrWriter w;
  std::vector<uint8_t> a = MakeLayoutBmp(l, 1);
  std::vector<uint8_t> b = MakeLayoutBmp(l, 2);
  const auto whole = uint32_t(a.size());
  // A delta before any key frame: an empty image, no picture.
  w.AddDeltaFrame(a, b, kDelay);
  w.AddKeyFrame(a, kDelay);
  // Not a zlib stream: the delta fails, the image stays.
  w.AddRaw(rkDeltaFrame, kDelay, {0x78, 0x9c, 0xff, 0xff, 0xff, 0x00, 0x12});
  w.AddKeyFrame(a, kDelay);
  // Voice and a kind nobody knows go by.
  w.AddRaw(rkVoice, kDelay, std::vector<uint8_t>(65, 0));
  w.AddRaw(7, kDelay, {1, 2, 3});
  // Script rules: op 2 ends it; an insert past the script's end copies
  // nothing; records of length 0; a copy past the image's end ends it.
  w.AddDeltaScript(Script({Head(1, 3), {9, 9, 9}, Head(2, 1), Head(1, 1), {7}}), kDelay);
  w.AddDeltaScript(Script({Head(0, 60), Head(1, 0), Head(0, 0), Head(1, 40), {1, 2, 3}}), kDelay);
  w.AddDeltaScript(Script({Head(0, 60), Head(1, 4), {4, 4, 4, 4}, Head(0, whole)}), kDelay);
  w.AddDeltaScript(Script({Head(0, 100), Head(1, 2), {5, 6}, {1, 0}}), kDelay);  // a partial head at the end
  // A delta whose zlib stream is cut short: applied as far as it goes.
  {
    auto payload = ZlibCompress(MakeDeltaScript(a, b));
    payload.resize(payload.size() * 2 / 3);
    w.AddRaw(rkDeltaFrame, kDelay, payload);
  }
  // A key frame cut short: part of an image, shown as far as it goes.
  {
    auto payload = ZlibCompress(b);
    payload.resize(payload.size() / 2);
    w.AddRaw(rkKeyFrame, kDelay, payload);
  }
  w.AddDeltaFrame(a, b, kDelay);  // applies to the cut image
  // A key frame of garbage.
  w.AddRaw(rkKeyFrame, kDelay, {1, 2, 3, 4, 5, 6, 7, 8});
  // Another size, then deltas on it.
  std::vector<uint8_t> c = MakeLayoutBmp({"wider", 53, 9, 24}, 5);
  w.AddKeyFrame(c, kDelay);
  std::vector<uint8_t> d = c;
  EditBox(d, 3, 2, 10, 9, 7);
  w.AddDeltaFrame(c, d, kDelay);
  // An empty key frame: an empty image and no picture, which is no error.
  w.AddRaw(rkKeyFrame, kDelay, ZlibCompress(std::vector<uint8_t>{}));
  w.AddDeltaFrame(c, d, kDelay);
  return {"failures", w.Bytes()};
}

void AddTvrFiles(const std::filesystem::path& root, std::vector<std::string>& out) {
  std::error_code ec;
  if (std::filesystem::is_regular_file(root, ec)) {
    out.push_back(root.string());
    return;
  }
  if (!std::filesystem::is_directory(root, ec)) return;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && it->path().extension() == ".tvr") out.push_back(it->path().string());
  }
}

}  // namespace

std::vector<TTestRecording> MadeRecordings() {
  std::vector<TTestRecording> all;
  for (const TBmpLayout& l : AllLayouts()) all.push_back(LayoutRecording(l));
  all.push_back(FailureRecording());
  return all;
}

std::vector<std::string> BuildTreeRecordings() {
  std::vector<std::string> out;
  AddTvrFiles(TVR_BINARY_DIR, out);
  // Recordings that once upset the record walk, whatever their names.
  const std::filesystem::path kept = std::filesystem::path(TVR_SOURCE_DIR) / "fuzz" / "reproducers";
  for (const char* target : {"fuzz_recording", "fuzz_record_walk"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(kept / target, ec)) {
      if (entry.is_regular_file(ec)) out.push_back(entry.path().string());
    }
  }
  return out;
}

std::vector<std::string> EnvironmentRecordings() {
  std::vector<std::string> out;
  const char* list = std::getenv("TVR_EQUALITY_RECORDINGS");
  if (!list) return out;
  std::stringstream items(list);
  std::string item;
  while (std::getline(items, item, ':')) {
    if (!item.empty()) AddTvrFiles(item, out);
  }
  return out;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<TTestFrame> RecordsOf(const std::vector<uint8_t>& recording) {
  std::vector<TTestFrame> out;
  size_t at = 0;
  while (recording.size() - at >= kRecordHeaderSize) {
    uint8_t head[kRecordHeaderSize];
    std::memcpy(head, recording.data() + at, kRecordHeaderSize);
    const TRecordHeader h = ParseRecordHeader(head);
    at += kRecordHeaderSize;
    if (h.Size < 0 || size_t(h.Size) > recording.size() - at) break;
    out.push_back({h.Kind, std::vector<uint8_t>(recording.begin() + long(at), recording.begin() + long(at + h.Size))});
    at += size_t(h.Size);
  }
  return out;
}

}  // namespace tvr::test
