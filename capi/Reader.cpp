// Opening a recording, its facts, and the picture at a moment or frame.
#include "capi/Reader.h"

#include <string>

#include "capi/Errors.h"
#include "capi/PictureOut.h"

using namespace tvr;
using namespace tvr::capi;

namespace {

// The handle reaches the caller only at the end. If the engine cannot be made, the exception frees
// the partly filled reader and *out is still null, so a caller may pass it to tvr_close either
// way.
tvr_status Open(std::string path, unsigned flags, tvr_reader** out) {
  Require(out, "the handle's place");
  *out = nullptr;
  // Masks off the known flag and refuses whatever is left: 3 leaves 2 and fails, 0 and 1 pass.
  if ((flags & ~unsigned(TVR_OPEN_CHECKPOINTS)) != 0) throw EStatus(TVR_ERR_ARGUMENT, "unknown open flags");
  auto reader = std::make_unique<tvr_reader>();
  TSeekOptions options;
  options.BuildCheckpoints = (flags & TVR_OPEN_CHECKPOINTS) != 0;
  // The engine must be made before the next line moves path away, as it takes the same string.
  reader->Engine = std::make_unique<TSeekEngine>(path, options);
  reader->Path = std::move(path);
  reader->Flags = flags;
  *out = reader.release();  // the caller owns it until tvr_close
  return TVR_OK;
}

// Gathers the timeline's counts and, as a side effect, refreshes reader.DamageText, which
// tvr_damage_text hands out. It also seeks the engine to the first key frame, so it costs far more
// than reading a few numbers.
tvr_info WorkOutInfo(tvr_reader& reader) {
  TSeekEngine& engine = *reader.Engine;
  const TTimeline& timeline = engine.Timeline();
  tvr_info info{};
  info.duration_ms = timeline.DurationMs();
  info.records = int64_t(timeline.Count());
  info.frames = int64_t(timeline.FrameRecords());
  info.key_frames = int64_t(timeline.KeyFrames().size());
  info.voice_records = int64_t(timeline.Voice().size());
  info.voice_samples = timeline.VoiceSamples();
  info.voice_rate = 8000;
  info.damaged = timeline.Problem().has_value() ? 1 : 0;
  // -1 rather than 0, since 0 is itself a possible offset.
  info.damage_offset = info.damaged ? timeline.Problem()->Offset : -1;
  reader.DamageText = info.damaged ? timeline.Problem()->Text() : std::string();
  // The size of the first key frame's picture (its headers), when it shows one.
  for (size_t frame = 0; frame < engine.FrameCount(); ++frame) {
    // Delta frames ahead of the first key frame are passed over. Only that one key frame is tried:
    // if its headers are refused, the loop still ends and width and height keep the zeros of
    // info{}.
    if (engine.Frame(frame).Kind != rkKeyFrame) continue;
    const TStillView view = engine.ViewOfFrame(frame);
    const TBmpCheck check =
        CheckBmpHeaders(view.Bmp.data(), view.Bmp.size(), view.CutShort ? TPixelData::MayEndEarly : TPixelData::Whole);
    if (check.Ok()) {
      info.width = check.Info.Width;
      info.height = check.Info.Height;
    }
    break;
  }
  return info;
}

// Fills *out before anything can fail for want of a buffer, and notes the frame as given only
// after its rows are written. A first call with a null buffer to learn the sizes therefore leaves
// `changed` as it was for the second call.
tvr_status GivePicture(tvr_reader& reader, const TStillView& view, const TPictureTarget& target, tvr_picture* out) {
  tvr_picture picture{};
  picture.frame = picture.record = -1;
  if (view.Frame == TStill::npos || view.Bmp.empty()) {
    *out = picture;
    throw EStatus(TVR_ERR_NO_PICTURE, "no picture is on screen at that moment");
  }
  picture.frame = int64_t(view.Frame);
  picture.record = int64_t(view.Record);
  picture.start_ms = view.StartMs;
  picture.cut_short = view.CutShort ? 1 : 0;
  const TBmpInfo info = PictureInfo(view.Bmp, view.CutShort);
  const bool fits = SizeFor(info, target, picture);
  // All three must match for an empty rectangle; another frame of the same size still reports the
  // whole picture. The rows are written in full in either case, so a fresh buffer is complete even
  // when `changed` is empty.
  const bool same =
      picture.frame == reader.LastFrame && info.Width == reader.LastWidth && info.Height == reader.LastHeight;
  picture.changed = same ? tvr_rect{0, 0, 0, 0} : WholeRect(info);
  *out = picture;
  if (!fits) {
    return Fail(TVR_ERR_BUFFER, "the picture needs " + std::to_string(picture.size) + " bytes, the buffer holds " +
                                    std::to_string(target.Buffer ? target.Capacity : 0));
  }
  std::vector<uint32_t> scratch;
  WriteRows(TBmpPixels(view.Bmp.data(), view.Bmp.size(), view.CutShort), target, picture, 0, info.Height, scratch);
  reader.LastFrame = picture.frame;
  reader.LastWidth = info.Width;
  reader.LastHeight = info.Height;
  return TVR_OK;
}

}  // namespace

extern "C" tvr_status tvr_open(const char* path, unsigned flags, tvr_reader** out) {
  return Guarded([&] {
    // Must come before Open, whose std::string parameter cannot be built from a null pointer.
    Require(path, "the path");
    return Open(path, flags, out);
  });
}

extern "C" tvr_status tvr_open_fd(int fd, unsigned flags, tvr_reader** out) {
  return Guarded([&] {
    if (fd < 0) throw EStatus(TVR_ERR_ARGUMENT, "a negative file descriptor");
    // The engine opens the file twice (its caller's stream and the
    // builder's): each opens the descriptor's file anew, with its own position.
    return Open("/proc/self/fd/" + std::to_string(fd), flags, out);
  });
}

extern "C" void tvr_close(tvr_reader* reader) {
  std::unique_ptr<tvr_reader> owned(reader);  // stops and joins the builder
}

extern "C" tvr_status tvr_get_info(const tvr_reader* reader, tvr_info* out) {
  return Guarded([&] {
    Require(reader, "the reader");
    Require(out, "the info's place");
    // Worked out once: the key frame's headers cost a seek. The handle is
    // the caller's alone (one thread at a time), so the cache needs no lock.
    auto& self = const_cast<tvr_reader&>(*reader);
    // Stored only when WorkOutInfo returns. If its seek throws, Info stays empty and the next ask
    // tries again.
    if (!self.Info) self.Info = WorkOutInfo(self);
    *out = *self.Info;
    return TVR_OK;
  });
}

// The pointer leads into the reader's own string, which the next WorkOutInfo overwrites. An
// undamaged recording and a failed tvr_get_info both give "".
extern "C" const char* tvr_damage_text(const tvr_reader* reader) {
  if (reader == nullptr) return "";
  tvr_info info;
  if (tvr_get_info(reader, &info) != TVR_OK) return "";
  return reader->DamageText.c_str();
}

extern "C" tvr_status tvr_refresh(tvr_reader* reader, int64_t* added) {
  return Guarded([&] {
    Require(reader, "the reader");
    const size_t count = reader->Engine->Extend();
    // Dropped even when no record was added, so the next tvr_get_info seeks again and sets
    // DamageText for the index as it is now.
    reader->Info.reset();
    reader->TextIndex.reset();  // the index of the file as it was
    if (added != nullptr) *added = int64_t(count);
    return TVR_OK;
  });
}

extern "C" tvr_status tvr_picture_at(tvr_reader* reader, int64_t ms, int format, void* buffer, size_t stride,
                                     size_t capacity, tvr_picture* out) {
  return Guarded([&] {
    Require(reader, "the reader");
    Require(out, "the picture's place");
    // Checked ahead of the seek in the next statement, so a bad format does not cost one.
    CheckFormat(format);
    return GivePicture(*reader, reader->Engine->ViewAt(ms), TPictureTarget{format, buffer, stride, capacity}, out);
  });
}

extern "C" tvr_status tvr_picture_of_frame(tvr_reader* reader, int64_t frame, int format, void* buffer, size_t stride,
                                           size_t capacity, tvr_picture* out) {
  return Guarded([&] {
    Require(reader, "the reader");
    Require(out, "the picture's place");
    CheckFormat(format);
    // Frames count from 0: with 10 of them, 9 is the last accepted and 10 is refused.
    if (frame < 0 || uint64_t(frame) >= reader->Engine->FrameCount()) {
      throw EStatus(TVR_ERR_ARGUMENT, "no frame " + std::to_string(frame) + " (the recording has " +
                                          std::to_string(reader->Engine->FrameCount()) + ")");
    }
    return GivePicture(*reader, reader->Engine->ViewOfFrame(size_t(frame)),
                       TPictureTarget{format, buffer, stride, capacity}, out);
  });
}
