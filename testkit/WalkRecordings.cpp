/*
 * Writes long recordings for a reader to walk through: one good key frame, then the chosen load,
 * sized by bytes. The delta loads are built once with a TTvrWriter and repeated by RepeatRecords,
 * while the voice load is one handmade header over a hole in the file.
 */
#include "testkit/WalkRecordings.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "core/LittleEndian.h"
#include "core/TvrFormat.h"
#include "core/TvrWriter.h"
#include "testkit/BombRecordings.h"

namespace tvr::test {

namespace {
using Bytes = std::vector<uint8_t>;

// Writes a run of records a few megabytes at a time until bytes are written.
int64_t RepeatRecords(std::ofstream& out, const Bytes& records, int64_t perRun, int64_t bytes) {
  constexpr int64_t kRunBytes = 4 << 20;
  Bytes run;
  const int64_t copies = std::max<int64_t>(1, kRunBytes / int64_t(records.size()));
  for (int64_t i = 0; i < copies; ++i) run.insert(run.end(), records.begin(), records.end());
  int64_t written = 0, count = 0;
  // Only whole copies go out, so with 30-byte records and bytes of 100 the loop stops at 90.
  // records must not be empty.
  while (written + int64_t(records.size()) <= bytes) {
    const int64_t whole = std::min<int64_t>(copies, (bytes - written) / int64_t(records.size()));
    out.write(reinterpret_cast<const char*>(run.data()), std::streamsize(whole * int64_t(records.size())));
    written += whole * int64_t(records.size());
    count += whole * perRun;
  }
  return count;
}
}  // namespace

// The returned count includes the opening key frame, whose size comes on top of bytes.
int64_t WriteWalkRecording(const std::string& path, TWalkLoad load, int64_t bytes) {
  const Bytes good = BombGoodPicture();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  TTvrWriter first;
  first.AddKeyFrame(good, 40);
  out.write(reinterpret_cast<const char*>(first.Bytes().data()), std::streamsize(first.Bytes().size()));
  int64_t records = 1;
  switch (load) {
    case TWalkLoad::EmptyDeltas: {
      TTvrWriter w;
      w.AddRaw(rkDeltaFrame, 0, {});
      records += RepeatRecords(out, w.Bytes(), 1, bytes);
      break;
    }
    case TWalkLoad::TinyDeltas: {
      // One pixel there and back: two frames that apply in turn for ever.
      Bytes changed = good;
      changed[good.size() - 1] ^= 0xFF;
      TTvrWriter w;
      w.AddDeltaFrame(good, changed, 1);
      w.AddDeltaFrame(changed, good, 1);
      // Repeating the pair as a unit makes each copy start from the good picture and end at it.
      records += RepeatRecords(out, w.Bytes(), 2, bytes);
      break;
    }
    case TWalkLoad::HugeVoice: {
      // Size is a signed 32-bit field and voice comes in 65-byte blocks, so the most is
      // 2147483585. bytes must be at least 65.
      const int64_t size = std::min<int64_t>(bytes, INT32_MAX) / 65 * 65;
      uint8_t header[kRecordHeaderSize];
      WriteLE32(header, uint32_t(rkVoice));
      WriteLE32(header + 4, 1000);
      WriteLE32(header + 8, uint32_t(size));
      out.write(reinterpret_cast<const char*>(header), kRecordHeaderSize);
      // The payload is a hole: zeros, which decode as silence.
      out.seekp(size - 1, std::ios::cur);
      // A seek alone does not lengthen the file; this last byte does.
      out.put(0);
      records += 1;
      break;
    }
  }
  if (!out) throw std::runtime_error("cannot write " + path);
  return records;
}

}  // namespace tvr::test
