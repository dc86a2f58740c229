/*
 * Walks a recording once until the reader stops answering Ok, tallying records and delays and
 * keeping the payloads of the frame records in memory. It then decodes the first kept frame, which
 * has to be a key frame, to learn the image's length in bytes and its width and height. A
 * recording that fails either check is refused with an exception.
 */
#include "bench/Session.h"

#include <stdexcept>

#include "core/BmpCheck.h"
#include "core/DesktopUnZip.h"
#include "core/RecordWalker.h"

namespace tvr::bench {

TSession LoadSession(const std::string& path) {
  TSession session;
  TFileStream file(path, TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(file, timeline);
  TRecord record;
  while (walker.Next(record) == ReadStatus::Ok) {
    ++session.Records;
    session.DelaySumMs += record.Header.Delay;
    if (record.Header.Kind == rkKeyFrame) ++session.KeyFrames;
    if (record.Header.Kind == rkDeltaFrame) ++session.DeltaFrames;
    // The payload is moved, not copied, so nothing below in the loop may read it until Next fills
    // the record again.
    if (IsFrameKind(record.Header.Kind)) session.Frames.push_back({record.Header.Kind, std::move(record.Payload)});
  }
  if (session.Frames.empty() || session.Frames.front().Kind != rkKeyFrame) {
    throw std::runtime_error(path + ": no frames, or the first is not a key frame");
  }
  TDesktopUnZip decoder;
  const TSessionFrame& first = session.Frames.front();
  decoder.DecodePayload(first.Kind, first.Payload.data(), static_cast<int64_t>(first.Payload.size()));
  session.ImageBytes = decoder.Frame().Size();
  const TBmpCheck check = CheckBmpHeaders(decoder.Frame().Data(), static_cast<size_t>(decoder.Frame().Size()));
  if (!check.Ok()) throw std::runtime_error(path + ": the first key frame is not a BMP file: " + check.Error);
  session.Width = check.Info.Width;
  session.Height = check.Info.Height;
  return session;
}

}  // namespace tvr::bench
