#pragma once
// Recordings of a terminal session written by our writer, and the damage
// recordings meet on old disks, in crashed recorders and over lossy links,
// for the resynchronisation tests and benchmark. Each damage says which
// bytes of the original it touched, so a reader's recovery can be judged
// against the records the damage left alone.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/TvrFormat.h"

namespace tvr::test {

struct TSessionShape {
  int Width = 160;
  int Height = 96;
  int Seconds = 100;
  int FrameMs = 100;  // a typed character every so often
  int KeyEvery = 40;  // frames
  int VoiceMs = 400;  // ten GSM blocks a voice record
  uint32_t Seed = 1;
};

// One record of a recording as written, and where it lies in the file.
struct TWrittenRecord {
  TRecordHeader Header;
  int64_t Offset = 0;
  int64_t End = 0;  // one past its last byte
};

struct TSessionFile {
  std::vector<uint8_t> Bytes;
  std::vector<TWrittenRecord> Records;
};

// A terminal session: a 24-bit screen where text is typed line by line,
// scrolled now and then, as key and delta frames, with voice records of
// random GSM-sized blocks between them in time order.
TSessionFile MakeTerminalSession(const TSessionShape& shape);

// Where records lie in a recording's bytes, walked by their Sizes.
std::vector<TWrittenRecord> RecordsOf(const std::vector<uint8_t>& bytes);

// A damaged copy and the byte ranges of the original it touched.
struct TDamaged {
  std::string Name;
  std::vector<uint8_t> Bytes;
  std::vector<std::pair<int64_t, int64_t>> Touched;  // [begin, end) in the original
  // Records added that are not the original's (a recording appended): they
  // count as untouched records to recover.
  std::vector<TWrittenRecord> Appended;  // offsets in Bytes
  int64_t AppendedAt = -1;               // where the appended recording starts in Bytes
};

// The damage kinds, each at random places (never the first record: a file
// must still start as a recording for tvrtool to open it).
enum class TDamageKind {
  SmashHeaders,  // count headers overwritten with random bytes
  Garbage,       // count runs of length random bytes
  Zeros,         // count runs of length zero bytes
  ZeroPages,     // count aligned 4 KiB pages zeroed
  InsertBytes,   // count runs of length random bytes inserted
  RemoveBytes,   // count runs of length bytes removed
  CutAndAppend,  // cut at a random place, another session appended
};

struct TDamagePlan {
  std::string Name;
  TDamageKind Kind = TDamageKind::SmashHeaders;
  int Count = 1;
  int64_t Length = 12;
};

TDamaged Damage(const TSessionFile& session, const TDamagePlan& plan, uint32_t seed);

// The records of the original (and of what was appended) the damage did not
// touch, as a content key each (kind, delay, payload bytes hashed) to look
// for among what a reader recovers.
std::string RecordKey(const TRecordHeader& header, const uint8_t* payload, size_t size);

}  // namespace tvr::test
