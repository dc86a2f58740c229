// tvrtool repair IN OUT [--dry-run] [--force]: a clean recording made of a
// damaged one, that plays what the damaged one plays.
//
// The walk resynchronises past damage (core/Resync.h); every record it
// reads is kept as written, except what playback does not act on: a frame
// that fails, the delta frames after it or after a damaged span, which wait
// for the next key frame (the last good picture stays meanwhile), and
// records of kinds nobody knows.
// Pictures are not re-made: after a loss the repaired recording waits for
// the next key frame as playback of the damaged one does, so both show the
// same picture at every moment. A dropped record's wait and a span's
// estimated time go to the record kept before them, so every kept record
// starts where it started on the damaged recording's timeline; a negative
// Delay (which waits 0) is written as 0. The output goes through core's safe
// output: whole or not at all.

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <vector>

#include "core/FrameSequence.h"
#include "core/TimeText.h"
#include "tools/Commands.h"
#include "tools/OutputFile.h"
#include "tools/Progress.h"
#include "tools/RecordingWalk.h"

namespace tvr::tool {
namespace {

constexpr int64_t kCopySlice = int64_t(1) << 20;

struct TReport {
  int64_t Kept = 0, KeptFrames = 0, KeptVoice = 0;
  int64_t DroppedFailed = 0, DroppedWaiting = 0, DroppedOther = 0;
  int64_t Spans = 0, SpanBytes = 0, LostMs = 0;
  int64_t DelaysChanged = 0;
  int64_t LeadMs = 0;  // time before the first kept record, which no record can carry
  int64_t OutBytes = 0;
};

// Records are written one behind: a record's wait is known only once the
// next record to keep is found.
class TRepairWriter {
 public:
  TRepairWriter(TFileStream& in, TOutputFile* out, TReport& report) : FIn(in), FOut(out), FReport(report) {}

  void Keep(const TRecord& record) {
    Flush();
    FHeld = THeld{record.Header, record.Offset + int64_t(kRecordHeaderSize), std::max<int64_t>(0, record.Header.Delay),
                  record.Header.Delay};
  }
  // Time that must pass after the record kept last: a dropped record's
  // wait, a span's estimated time.
  void Wait(int64_t ms) {
    if (FHeld) {
      FHeld->Wait += ms;
    } else {
      FReport.LeadMs += ms;
    }
  }
  void Finish() { Flush(); }

 private:
  struct THeld {
    TRecordHeader Header;
    int64_t PayloadAt = 0;
    int64_t Wait = 0;
    int32_t Written = 0;
  };

  void Flush() {
    if (!FHeld) return;
    TRecordHeader header = FHeld->Header;
    header.AfterLoss = false;
    header.Delay = static_cast<int32_t>(std::min<int64_t>(FHeld->Wait, std::numeric_limits<int32_t>::max()));
    if (header.Delay != FHeld->Written) ++FReport.DelaysChanged;
    uint8_t head[kRecordHeaderSize];
    SerializeRecordHeader(header, head);
    FReport.OutBytes += int64_t(kRecordHeaderSize) + header.Size;
    if (FOut) {
      FOut->Write(head, sizeof head);
      // Copied from the input a slice at a time: a voice record of hours
      // costs a slice of memory.
      FSlice.resize(static_cast<size_t>(std::min<int64_t>(kCopySlice, std::max<int32_t>(header.Size, 0))));
      for (int64_t done = 0; done < header.Size;) {
        const int64_t n = std::min<int64_t>(kCopySlice, header.Size - done);
        FIn.SetPosition(FHeld->PayloadAt + done);
        if (FIn.Read(FSlice.data(), n) != n) {
          throw EToolError("\"" + FIn.FileName() + "\" changed while it was being repaired");
        }
        FOut->Write(FSlice.data(), static_cast<size_t>(n));
        done += n;
      }
    }
    FHeld.reset();
  }

  TFileStream& FIn;
  TOutputFile* FOut;
  TReport& FReport;
  std::optional<THeld> FHeld;
  std::vector<uint8_t> FSlice;
};

void Print(const std::string& in, const std::string& out, bool dryRun, const TReport& r, const TTimeline& timeline) {
  std::cout << (dryRun ? "would write " : "wrote ") << QuotedName(out) << " from " << QuotedName(in) << ": "
            << Thousands(r.OutBytes) << " bytes, " << Thousands(r.Kept) << " records kept (" << Thousands(r.KeptFrames)
            << " frames, " << Thousands(r.KeptVoice) << " voice records)\n";
  std::cout << "dropped: " << Thousands(r.Spans) << " damaged spans (" << Thousands(r.SpanBytes) << " bytes, about "
            << FormatTimeText(r.LostMs) << " kept as a wait), " << Thousands(r.DroppedFailed) << " frames that fail, "
            << Thousands(r.DroppedWaiting) << " delta frames waiting for a key frame, " << Thousands(r.DroppedOther)
            << " records of unknown kinds\n";
  std::cout << "delays changed: " << Thousands(r.DelaysChanged) << " (each kept record starts where it did)\n";
  if (r.LeadMs > 0) {
    std::cout << "the first " << FormatTimeText(r.LeadMs)
              << " held no record to keep: the repaired recording starts that much earlier\n";
  }
  if (timeline.Problem()) {
    std::cout << "the end was damaged with nothing after it: dropped from byte " << timeline.Problem()->Offset << " ("
              << timeline.Problem()->Text() << ")\n";
  }
}

}  // namespace

int RunRepair(const TArgs& args) {
  bool dryRun = false, force = false, yes = false;
  const std::vector<std::string> files =
      ParseArgs(args, 2, {{"--dry-run", &dryRun}, {"--force", &force}, {"-y", &yes}});
  const TOutputRules rules{.Inputs = {files[0]}, .Overwrite = force || yes};
  if (!dryRun) CheckOutputTarget(files[1], rules);
  TRecordingWalk walk(files[0]);
  std::optional<TOutputFile> out;
  if (!dryRun) out.emplace(files[1], rules);
  TReport report;
  TRepairWriter writer(walk.File(), out ? &*out : nullptr, report);
  TFrameSequence frames(TFrameSequence::TSpare::None);
  TProgressLine progress("repair", 0);
  const double size = static_cast<double>(std::max<int64_t>(1, walk.FileSize()));
  TRecord record;
  while (walk.Next(record)) {
    progress.Update(static_cast<double>(record.Offset) / size, static_cast<double>(record.StartMs));
    if (const TLostSpan* span = walk.Timeline().SpanBefore(record.Index)) {
      ++report.Spans;
      report.SpanBytes += span->Bytes();
      report.LostMs += span->LostMs;
      writer.Wait(span->LostMs);
    }
    const int32_t kind = record.Header.Kind;
    if (IsFrameKind(kind)) {
      const TFrameSequence::TOutcome outcome = frames.Apply(record.Header, record.Payload);
      if (outcome != TFrameSequence::TOutcome::Shown) {
        ++(outcome == TFrameSequence::TOutcome::Failed && !record.Header.AfterLoss ? report.DroppedFailed
                                                                                   : report.DroppedWaiting);
        writer.Wait(std::max<int32_t>(0, record.Header.Delay));
        continue;
      }
      ++report.KeptFrames;
    } else if (kind == rkVoice) {
      ++report.KeptVoice;
    } else {
      // A kind nobody knows does nothing but wait, and check names it.
      ++report.DroppedOther;
      writer.Wait(std::max<int32_t>(0, record.Header.Delay));
      continue;
    }
    ++report.Kept;
    writer.Keep(record);
  }
  writer.Finish();
  progress.Clear();
  if (out) out->Commit();
  Print(files[0], files[1], dryRun, report, walk.Timeline());
  return kExitOk;
}

}  // namespace tvr::tool
