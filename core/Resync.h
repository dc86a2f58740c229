#pragma once
// Finding the records again after damage. The format has no sync marker, but
// its records are regular, so a place where several plausible records follow
// each other is where records begin again. The rule, used by the timeline
// (and through it by every reader):
//
// A header cannot be taken when its Size is negative or runs past the end of
// the file, when it is twelve zero bytes (a zeroed page, not a record), or
// when the header right after its payload cannot be taken either (the record
// runs into damage: its Size is wrong, or something was cut and appended
// inside it). There the file is searched forward, byte by byte, for the first
// offset where a chain of plausible records begins:
//   - a plausible record: a known kind (key frame, delta frame, voice), a
//     Delay of 0 to kMaxDelayMs, a payload within the file; a frame's payload
//     of kMinFramePayload bytes or more (and no more than a picture can take)
//     that starts a zlib stream whose first bytes inflate without error, to
//     BMP headers for a key frame, to a delta script's first operation for a
//     delta frame; a voice payload of whole 65-byte GSM blocks;
//   - a chain: kChainRecords plausible records one after the other, or fewer
//     that end exactly at the end of the file.
// When the chain begins inside the record whose follower could not be taken,
// that record is dropped with the damage; otherwise it is kept and the damage
// begins where its follower should have been. When no chain is found the walk
// stops at the damage as it always did (a file still being written ends so).
//
// Bounds: the search reads the file once, in blocks of kScanBlock bytes (the
// memory it needs), testing four bytes at each offset against the three
// known kinds; only the rare offset that passes costs a look at a header and
// a few hundred bytes of payload. A clean recording is never searched.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FileStream.h"
#include "core/TvrFormat.h"

namespace tvr {

struct TResyncRule {
  static constexpr int kChainRecords = 2;
  static constexpr int32_t kMaxDelayMs = 60 * 60 * 1000;
  // The smallest zlib stream that holds anything: two header bytes, an
  // empty final block and the four-byte check.
  static constexpr int32_t kMinFramePayload = 8;
  static constexpr int32_t kVoiceBlockBytes = 65;
  // Of a frame's payload, this much is inflated to judge it.
  static constexpr int64_t kProbeBytes = 512;
  static constexpr int64_t kScanBlock = int64_t(1) << 20;
  // A lost span's time is estimated, never more than this (see TTimeline).
  static constexpr int64_t kMaxLostMs = 60 * 60 * 1000;
};

// Twelve zero bytes where a header should be.
inline bool IsZeroHeader(const TRecordHeader& h) { return h.Kind == 0 && h.Delay == 0 && h.Size == 0; }

class TResyncScanner {
 public:
  explicit TResyncScanner(TFileStream& stream);
  ~TResyncScanner();
  TResyncScanner(const TResyncScanner&) = delete;
  TResyncScanner& operator=(const TResyncScanner&) = delete;

  // The first offset at or after from where a chain of plausible records
  // begins in a file of fileSize bytes; -1 when there is none.
  int64_t Find(int64_t from, int64_t fileSize);
  // Whether a chain begins at offset at.
  bool ChainAt(int64_t at, int64_t fileSize);
  // Bytes the searches have passed over, and offsets that cost a closer look.
  int64_t BytesScanned() const { return FScanned; }
  int64_t Candidates() const { return FCandidates; }

 private:
  // Whether a plausible record starts at at; next gets where it ends.
  bool Plausible(int64_t at, int64_t fileSize, int64_t& next);
  bool FramePayloadPlausible(int32_t kind, int64_t at, int32_t size);
  // Bytes at offset at, from the block in hand when it holds them.
  int64_t ReadAt(int64_t at, uint8_t* out, int64_t count);

  TFileStream& FStream;
  std::vector<uint8_t> FBlock;
  int64_t FBlockAt = -1;
  std::vector<uint8_t> FProbe;
  struct TInflate;
  std::unique_ptr<TInflate> FInflate;
  int64_t FScanned = 0;
  int64_t FCandidates = 0;
};

}  // namespace tvr
