#include "image/BmpPicture.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <utility>

#include "image/BmpImage.h"
#include "image/BmpRows.h"

namespace tvr {
namespace {

// Both pictures come from files with the same headers: same size, format
// and row length.
void CopyRows(QImage& to, const QImage& from, const TRowRange& rows) {
  const auto lineBytes = static_cast<size_t>(to.bytesPerLine());
  uint8_t* out = to.bits();  // detaches from a picture still shown elsewhere
  for (int y = rows.First; y < rows.Last; ++y) {
    std::memcpy(out + int64_t(y) * to.bytesPerLine(), from.constScanLine(y), lineBytes);
  }
}

}  // namespace

// The picture rows and the bounding rectangle of the pixels that the byte
// spans rewrote. False when a span reaches into the headers or the colour
// table: the picture must then be loaded whole (and checked again). Bytes past
// the pixel rows are never read, and padding at the end of a row shows nothing.
bool BmpChangedArea(const TBmpInfo& info, const std::vector<TByteSpan>& spans, TRowSet& rows, QRect& area) {
  const int64_t pixelsEnd = info.PixelOffset + info.PixelBytes;
  // Spans come in file order, so the rows of one run of them touch each
  // other: they are gathered here and handed to the set once per run (a
  // scrolled terminal rewrites some 20000 spans).
  int64_t runFirst = 0, runLast = 0;  // picture rows, half-open
  int64_t left = info.Width, right = 0;
  int64_t top = info.Height, bottom = 0;
  for (const TByteSpan& span : spans) {
    if (span.Begin < info.PixelOffset) return false;
    const int64_t begin = span.Begin - info.PixelOffset;
    const int64_t end = std::min(span.End, pixelsEnd) - info.PixelOffset;
    if (begin >= end) continue;
    const int64_t firstFileRow = begin / info.RowStride;
    const int64_t lastFileRow = (end - 1) / info.RowStride;
    int64_t x0 = 0, x1 = info.Width;
    if (firstFileRow == lastFileRow) {
      const int64_t rowStart = firstFileRow * info.RowStride;
      x0 = (begin - rowStart) * 8 / info.BitCount;
      x1 = std::min<int64_t>(((end - rowStart) * 8 + info.BitCount - 1) / info.BitCount, info.Width);
      if (x0 >= x1) continue;
    }
    int64_t y0 = firstFileRow, y1 = lastFileRow + 1;
    if (!info.TopDown) {
      y0 = info.Height - 1 - lastFileRow;
      y1 = info.Height - firstFileRow;
    }
    if (runFirst < runLast && y0 <= runLast && y1 >= runFirst) {
      runFirst = std::min(runFirst, y0);
      runLast = std::max(runLast, y1);
    } else {
      rows.Add(static_cast<int>(runFirst), static_cast<int>(runLast));
      runFirst = y0;
      runLast = y1;
    }
    left = std::min(left, x0), right = std::max(right, x1);
    top = std::min(top, y0), bottom = std::max(bottom, y1);
  }
  rows.Add(static_cast<int>(runFirst), static_cast<int>(runLast));
  if (left < right && top < bottom) {
    area = QRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                 static_cast<int>(bottom - top));
  }
  return true;
}

void TBmpPicture::Reset() {
  for (TBuffer& buffer : FBuffers) buffer = TBuffer{};
  FLatest = -1;
  FInfo = TBmpInfo{};
  FHeaders.clear();
  FFileSize = 0;
  FRowsConvertible = false;
}

int TBmpPicture::PickBuffer() const {
  // Best: the newest picture itself when nobody else holds it (it missed
  // nothing); then a buffer nobody else holds and that missed the fewest
  // rows; then an empty one (it is filled by a copy); last, one still shown
  // elsewhere, which Qt copies before we write.
  if (FLatest >= 0 && FBuffers[FLatest].Image.isDetached()) return FLatest;
  int best = -1;
  int64_t bestCost = 0;
  for (int i = 0; i < kBuffers; ++i) {
    if (i == FLatest) continue;
    const TBuffer& b = FBuffers[i];
    int64_t cost = 0;
    if (!b.Valid) {
      cost = int64_t(1) << 40;
    } else {
      for (const TRowRange& r : b.Stale.Ranges()) cost += r.Last - r.First;
      if (!b.Image.isDetached()) cost += int64_t(1) << 50;
    }
    if (best < 0 || cost < bestCost) {
      best = i;
      bestCost = cost;
    }
  }
  return best;
}

TBmpPicture::TUpdate TBmpPicture::LoadWhole(const uint8_t* bytes, size_t size, bool cutShort) {
  Reset();  // a throw below leaves nothing half done
  const TBmpCheck check = CheckBmpHeaders(bytes, size);
  // The layouts a screen recorder writes are converted here; Qt's reader
  // (and the image plugins it looks through first) only for the others.
  QImage image;
  if (check.Ok() && !cutShort && size <= size_t(INT_MAX)) image = LoadBmpRows(bytes, size, check.Info);
  if (image.isNull()) image = LoadBmpImage(bytes, size, cutShort);
  FInfo = check.Info;
  FFileSize = size;
  // A cut-short image has rows that are not there: it is loaded whole every
  // time, with those rows black.
  FRowsConvertible = check.Ok() && !cutShort && !image.isNull() && RowsConvertible(FInfo);
  if (FRowsConvertible) FHeaders.assign(bytes, bytes + FInfo.PixelOffset);
  FLatest = 0;
  TBuffer& buffer = FBuffers[0];
  buffer.Image = std::move(image);
  buffer.Valid = true;
  return {buffer.Image, buffer.Image.rect()};
}

bool TBmpPicture::ConvertWhole(const uint8_t* bytes, size_t size, TUpdate& update) {
  // The same headers and length give the same checks, format and colour
  // table, so only the pixels are new.
  if (FHeaders.empty() || size != FFileSize || std::memcmp(bytes, FHeaders.data(), FHeaders.size()) != 0) return false;
  const int target = PickBuffer();
  TBuffer& buffer = FBuffers[target];
  std::atomic_thread_fence(std::memory_order_acquire);  // as in Update
  // Every row is written, so a buffer still shown elsewhere is not worth
  // Qt's copy: a fresh one takes its place.
  if (!buffer.Valid || !buffer.Image.isDetached()) {
    const QImage& newest = FBuffers[FLatest].Image;
    buffer.Valid = false;
    buffer.Image = QImage(newest.size(), newest.format());
    if (buffer.Image.isNull()) return false;
    buffer.Image.setColorTable(newest.colorTable());
    buffer.Image.setDotsPerMeterX(newest.dotsPerMeterX());
    buffer.Image.setDotsPerMeterY(newest.dotsPerMeterY());
  }
  if (!ConvertBmpRows(buffer.Image, bytes, size, FInfo, 0, FInfo.Height)) return false;
  buffer.Valid = true;
  buffer.Stale.Clear();
  for (int i = 0; i < kBuffers; ++i) {
    if (i != target && FBuffers[i].Valid) FBuffers[i].Stale.Add(0, FInfo.Height);
  }
  FLatest = target;
  update = {buffer.Image, buffer.Image.rect()};
  return true;
}

TBmpPicture::TUpdate TBmpPicture::Update(const uint8_t* bytes, size_t size, const TFrameChange& change, bool cutShort) {
  if (change.Whole && !cutShort && FLatest >= 0 && FRowsConvertible) {
    TUpdate update;
    if (ConvertWhole(bytes, size, update)) return update;
  }
  // A delta keeps the image's length; another length means the image was
  // emptied or replaced behind our back.
  if (change.Whole || cutShort || FLatest < 0 || !FRowsConvertible || size != FFileSize) {
    return LoadWhole(bytes, size, cutShort);
  }
  TRowSet rows;
  QRect area;
  if (!BmpChangedArea(FInfo, change.Spans, rows, area)) return LoadWhole(bytes, size, cutShort);
  if (rows.Empty()) return {FBuffers[FLatest].Image, QRect()};

  const int target = PickBuffer();
  TBuffer& buffer = FBuffers[target];
  // Qt reads the share count relaxed; the window thread's last reads of a
  // picture it has let go of must come before our writes into it.
  std::atomic_thread_fence(std::memory_order_acquire);
  if (!buffer.Valid) {
    buffer.Image = FBuffers[FLatest].Image.copy();
    buffer.Stale.Clear();
    buffer.Valid = true;
  }
  // Rows that changed before this frame are in the newest picture already:
  // copying them is several times cheaper than converting them again.
  const QImage& newest = FBuffers[FLatest].Image;
  const TRowSet earlier = buffer.Stale.Without(rows);
  for (const TRowRange& r : earlier.Ranges()) CopyRows(buffer.Image, newest, r);
  for (const TRowRange& r : rows.Ranges()) {
    if (!ConvertBmpRows(buffer.Image, bytes, size, FInfo, r.First, r.Last)) return LoadWhole(bytes, size, false);
  }
  buffer.Stale.Clear();
  for (int i = 0; i < kBuffers; ++i) {
    if (i != target && FBuffers[i].Valid) FBuffers[i].Stale.Add(rows);
  }
  FLatest = target;
  return {buffer.Image, area};
}

}  // namespace tvr
