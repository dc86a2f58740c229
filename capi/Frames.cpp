// Every frame in order through the frame rules, each with the rectangle it
// changed; and the records in file order. Each pass has a file handle,
// timeline and walker of its own, so it is independent of its reader.
#include <memory>
#include <optional>

#include "capi/Errors.h"
#include "capi/PictureOut.h"
#include "capi/Reader.h"
#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "pixels/BmpPixels.h"

using namespace tvr;
using namespace tvr::capi;

struct TPass {
  explicit TPass(const std::string& path) : Stream(path, TFileStream::Share::Shared), Walker(Stream, Timeline) {}
  TFileStream Stream;
  TTimeline Timeline;
  TRecordWalker Walker;  // last: made on the two above
  TRecord Record;
};

struct tvr_frames {
  explicit tvr_frames(const std::string& path) : Pass(path) {}
  TPass Pass;
  TFrameSequence Sequence;  // keeps the last good picture after a frame that fails
  int64_t Frame = -1;       // frames applied so far, less one
  tvr_picture Current{};    // the last frame's, as tvr_frames_next gave it
  // The picture's headers and its pixel reader, kept while frames rewrite
  // only pixels (most deltas): made again after a key frame, a header change
  // or any change to a run-length picture.
  std::optional<TBmpInfo> Info;
  std::optional<TBmpPixels> Pixels;
  const uint8_t* PixelsData = nullptr;  // the bytes Pixels reads: made again if they move
  size_t PixelsSize = 0;
  std::vector<uint32_t> Scratch;
  // What the last write left in the caller's buffer, for TVR_FRAMES_UPDATE:
  // the rectangle changed since then, and the layout it was written in.
  bool Written = false;
  tvr_rect SinceWrite{0, 0, 0, 0};
  int WrittenFormat = 0;
  size_t WrittenStride = 0;
  int32_t WrittenWidth = 0, WrittenHeight = 0;
};

struct tvr_records {
  tvr_records(const std::string& path, unsigned flags) : Pass(path), Flags(flags) {}
  TPass Pass;
  unsigned Flags;
};

namespace {

const std::string& PathOf(const tvr_reader* reader) {
  Require(reader, "the reader");
  return reader->Path;
}

[[noreturn]] void Damaged(const TRecordWalker& walker, ReadStatus status) {
  throw EStatus(TVR_ERR_DAMAGED, walker.Problem() ? walker.Problem()->Text() : ReadStatusText(status));
}

// Whether a frame's change may have changed the picture's headers, colour
// table or layout, which are then read again.
bool RereadHeaders(const TBmpInfo& info, const TFrameChange& change) {
  if (change.Whole) return true;
  for (const TByteSpan& span : change.Spans) {
    if (span.Begin < info.PixelOffset) return true;
  }
  return false;
}

// Writes the picture on screen now into the target: only the rows changed
// since the last write when update allows, else the whole picture.
tvr_status WriteCurrent(tvr_frames& frames, const TPictureTarget& target, bool update, tvr_picture& picture) {
  const TBmpInfo& info = *frames.Info;
  const bool fits = SizeFor(info, target, picture);
  if (target.Buffer == nullptr) return TVR_OK;  // the caller wants the facts only
  if (!fits) {
    return Fail(TVR_ERR_BUFFER, "the picture needs " + std::to_string(picture.size) + " bytes, the buffer holds " +
                                    std::to_string(target.Capacity));
  }
  update = update && frames.Written && frames.WrittenFormat == target.Format &&
           frames.WrittenStride == picture.stride && frames.WrittenWidth == info.Width &&
           frames.WrittenHeight == info.Height;
  const tvr_rect rows = update ? frames.SinceWrite : WholeRect(info);
  if (!IsEmpty(rows)) {
    const std::vector<uint8_t>& bmp = frames.Sequence.Picture();
    if (!frames.Pixels || frames.PixelsData != bmp.data() || frames.PixelsSize != bmp.size()) {
      frames.Pixels.reset();
      frames.Pixels.emplace(bmp.data(), bmp.size(), frames.Sequence.PictureCutShort());
      frames.PixelsData = bmp.data();
      frames.PixelsSize = bmp.size();
    }
    WriteRows(*frames.Pixels, target, picture, rows.y, rows.height, frames.Scratch);
  }
  frames.Written = true;
  frames.SinceWrite = tvr_rect{};
  frames.WrittenFormat = target.Format;
  frames.WrittenStride = picture.stride;
  frames.WrittenWidth = info.Width;
  frames.WrittenHeight = info.Height;
  return TVR_OK;
}

tvr_status NextFrame(tvr_frames& frames, const TPictureTarget& target, unsigned flags, tvr_picture* out) {
  TRecord& record = frames.Pass.Record;
  for (;;) {
    const ReadStatus status = frames.Pass.Walker.Next(record, TPayloads::Frames);
    if (status == ReadStatus::EndOfFile) return TVR_END;
    if (status != ReadStatus::Ok) Damaged(frames.Pass.Walker, status);
    if (IsFrameKind(record.Header.Kind)) break;
  }
  ++frames.Frame;
  const TFrameSequence::TOutcome outcome = frames.Sequence.Apply(record.Header, record.Payload);
  tvr_picture& picture = frames.Current;
  picture = tvr_picture{};
  picture.frame = frames.Frame;
  picture.record = int64_t(record.Index);
  picture.start_ms = record.StartMs;
  picture.failed = outcome == TFrameSequence::TOutcome::Failed ? 1 : 0;
  const std::vector<uint8_t>& bmp = frames.Sequence.Picture();
  if (bmp.empty()) {
    *out = picture;
    frames.Written = false;
    frames.Info.reset();
    frames.Pixels.reset();
    return Fail(TVR_ERR_NO_PICTURE, picture.failed ? frames.Sequence.LastError() : "no picture yet");
  }
  const bool cutShort = frames.Sequence.PictureCutShort();
  picture.cut_short = cutShort ? 1 : 0;
  if (outcome == TFrameSequence::TOutcome::Shown) {
    const TFrameChange& change = frames.Sequence.LastChange();
    if (!frames.Info || RereadHeaders(*frames.Info, change)) {
      frames.Pixels.reset();  // before the headers it reads by
      frames.Info = PictureInfo(bmp, cutShort);
    } else if (frames.Pixels && frames.Pixels->Info().Compression != biRgb &&
               frames.Pixels->Info().Compression != biBitfields) {
      frames.Pixels.reset();  // run-length pixels are read when the reader is made
    }
    picture.changed = ChangedRect(*frames.Info, change);
  } else if (!frames.Info) {
    frames.Info = PictureInfo(bmp, cutShort);
  }
  frames.SinceWrite = Union(frames.SinceWrite, picture.changed);
  const tvr_status status = WriteCurrent(frames, target, (flags & TVR_FRAMES_UPDATE) != 0, picture);
  *out = picture;
  return status;
}

}  // namespace

extern "C" tvr_status tvr_frames_open(const tvr_reader* reader, tvr_frames** out) {
  return Guarded([&] {
    Require(out, "the handle's place");
    *out = nullptr;
    *out = std::make_unique<tvr_frames>(PathOf(reader)).release();  // the caller's until tvr_frames_close
    return TVR_OK;
  });
}

extern "C" void tvr_frames_close(tvr_frames* frames) { std::unique_ptr<tvr_frames> owned(frames); }

extern "C" tvr_status tvr_frames_next(tvr_frames* frames, int format, unsigned flags, void* buffer, size_t stride,
                                      size_t capacity, tvr_picture* out) {
  return Guarded([&] {
    Require(frames, "the frames");
    Require(out, "the picture's place");
    CheckFormat(format);
    if ((flags & ~unsigned(TVR_FRAMES_UPDATE)) != 0) throw EStatus(TVR_ERR_ARGUMENT, "unknown frame flags");
    return NextFrame(*frames, TPictureTarget{format, buffer, stride, capacity}, flags, out);
  });
}

extern "C" tvr_status tvr_frames_picture(tvr_frames* frames, int format, void* buffer, size_t stride, size_t capacity,
                                         tvr_picture* out) {
  return Guarded([&] {
    Require(frames, "the frames");
    Require(out, "the picture's place");
    CheckFormat(format);
    if (frames->Frame < 0 || frames->Sequence.Picture().empty()) {
      throw EStatus(TVR_ERR_NO_PICTURE, "no frame has shown a picture yet");
    }
    tvr_picture picture = frames->Current;
    const tvr_status status = WriteCurrent(*frames, TPictureTarget{format, buffer, stride, capacity}, false, picture);
    *out = picture;
    return status;
  });
}

extern "C" tvr_status tvr_records_open(const tvr_reader* reader, unsigned flags, tvr_records** out) {
  return Guarded([&] {
    Require(out, "the handle's place");
    *out = nullptr;
    if ((flags & ~unsigned(TVR_RECORDS_PAYLOADS)) != 0) throw EStatus(TVR_ERR_ARGUMENT, "unknown record flags");
    *out = std::make_unique<tvr_records>(PathOf(reader), flags).release();  // the caller's until tvr_records_close
    return TVR_OK;
  });
}

extern "C" void tvr_records_close(tvr_records* records) { std::unique_ptr<tvr_records> owned(records); }

extern "C" tvr_status tvr_records_next(tvr_records* records, tvr_record* out) {
  return Guarded([&] {
    Require(records, "the records");
    Require(out, "the record's place");
    TRecord& record = records->Pass.Record;
    const bool payloads = (records->Flags & TVR_RECORDS_PAYLOADS) != 0;
    const ReadStatus status = records->Pass.Walker.Next(record, payloads ? TPayloads::All : TPayloads::None);
    if (status == ReadStatus::EndOfFile) return TVR_END;
    if (status != ReadStatus::Ok) Damaged(records->Pass.Walker, status);
    *out = tvr_record{};
    out->index = int64_t(record.Index);
    out->offset = record.Offset;
    out->start_ms = record.StartMs;
    out->kind = record.Header.Kind;
    out->delay = record.Header.Delay;
    out->size = record.Header.Size;
    out->payload = payloads && !record.Payload.empty() ? record.Payload.data() : nullptr;
    return TVR_OK;
  });
}
