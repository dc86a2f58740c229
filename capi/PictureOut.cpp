#include "capi/PictureOut.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "capi/Errors.h"

namespace tvr::capi {

void CheckFormat(int format) {
  if (tvr_pixel_bytes(format) == 0) throw EStatus(TVR_ERR_ARGUMENT, "no such pixel format: " + std::to_string(format));
}

TBmpInfo PictureInfo(std::span<const uint8_t> bmp, bool cutShort) {
  const TBmpCheck check =
      CheckBmpHeaders(bmp.data(), bmp.size(), cutShort ? TPixelData::MayEndEarly : TPixelData::Whole);
  if (!check.Ok()) throw EStatus(TVR_ERR_NOT_SHOWN, check.Error);
  return check.Info;
}

bool SizeFor(const TBmpInfo& info, const TPictureTarget& target, tvr_picture& out) {
  const auto least = size_t(info.Width) * size_t(tvr_pixel_bytes(target.Format));
  if (target.Stride != 0 && target.Stride < least) {
    throw EStatus(TVR_ERR_ARGUMENT, "a stride of " + std::to_string(target.Stride) + " bytes is less than a row's " +
                                        std::to_string(least));
  }
  out.width = info.Width;
  out.height = info.Height;
  out.stride = target.Stride != 0 ? target.Stride : least;
  // The last row needs only its pixels, not the whole stride.
  out.size = info.Height > 0 ? out.stride * size_t(info.Height - 1) + least : 0;
  return target.Buffer != nullptr && target.Capacity >= out.size;
}

namespace {

// Rows arrive as 0xAARRGGBB words, which little-endian memory holds as B, G,
// R, A: BGRA is written as it comes, RGBA swaps two bytes of each word.
void ConvertRow(const uint32_t* argb, int width, int format, uint8_t* out) {
  switch (format) {
    case TVR_PIXEL_BGRA:
      std::memcpy(out, argb, size_t(width) * 4);
      break;
    case TVR_PIXEL_RGBA:
      for (int x = 0; x < width; ++x) {
        const uint32_t p = argb[x];
        const uint32_t rgba = (p & 0xff00ff00u) | (p >> 16 & 0xffu) | (p & 0xffu) << 16;
        std::memcpy(out + 4 * size_t(x), &rgba, 4);
      }
      break;
    case TVR_PIXEL_RGB:
      for (int x = 0; x < width; ++x, out += 3) {
        const uint32_t p = argb[x];
        out[0] = uint8_t(p >> 16);
        out[1] = uint8_t(p >> 8);
        out[2] = uint8_t(p);
      }
      break;
    default:  // TVR_PIXEL_GRAY
      for (int x = 0; x < width; ++x) {
        const uint32_t p = argb[x];
        out[x] = uint8_t(((p >> 16 & 0xff) * 77 + (p >> 8 & 0xff) * 150 + (p & 0xff) * 29) >> 8);
      }
      break;
  }
}

}  // namespace

void WriteRows(const TBmpPixels& pixels, const TPictureTarget& target, const tvr_picture& sizes, int top, int rows,
               std::vector<uint32_t>& scratch) {
  static_assert(std::endian::native == std::endian::little, "BGRA is written as the host's 0xAARRGGBB");
  auto* base = static_cast<uint8_t*>(target.Buffer);
  const int width = pixels.Width();
  // BGRA rows aligned for 32-bit words are written in place; other formats
  // go through one row of 0xAARRGGBB.
  const bool inPlace =
      target.Format == TVR_PIXEL_BGRA && reinterpret_cast<uintptr_t>(base) % 4 == 0 && sizes.stride % 4 == 0;
  if (!inPlace) scratch.resize(size_t(width));
  for (int y = top; y < top + rows; ++y) {
    uint8_t* out = base + size_t(y) * sizes.stride;
    if (inPlace) {
      pixels.Row(y, reinterpret_cast<uint32_t*>(out));
    } else {
      pixels.Row(y, scratch.data());
      ConvertRow(scratch.data(), width, target.Format, out);
    }
  }
}

tvr_rect WholeRect(const TBmpInfo& info) { return tvr_rect{0, 0, info.Width, info.Height}; }

tvr_rect Union(const tvr_rect& a, const tvr_rect& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  const int32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int32_t x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
  return tvr_rect{x0, y0, x1 - x0, y1 - y0};
}

tvr_rect ChangedRect(const TBmpInfo& info, const TFrameChange& change) {
  if (change.Whole || info.Compression == biRle8 || info.Compression == biRle4) return WholeRect(info);
  const int64_t stride = info.RowStride;
  if (stride <= 0) return tvr_rect{0, 0, 0, 0};
  // The bounds of every span's pixels, kept as edges: a frame of typing
  // rewrites a span a row, and this runs for every frame.
  int64_t left = info.Width, top = info.Height, right = 0, bottom = 0;
  for (const TByteSpan& span : change.Spans) {
    if (span.End <= span.Begin) continue;
    // Headers or colour table rewritten: every pixel may look different.
    if (span.Begin < info.PixelOffset) return WholeRect(info);
    const int64_t begin = span.Begin - info.PixelOffset;
    const int64_t end = std::min(span.End - info.PixelOffset, info.PixelBytes);
    if (begin >= end) continue;  // bytes past the pixels show nothing
    const int64_t firstRow = begin / stride, lastRow = (end - 1) / stride;
    int64_t x0 = 0, x1 = info.Width;
    if (firstRow == lastRow) {
      x0 = std::min<int64_t>(begin % stride * 8 / info.BitCount, info.Width);
      x1 = std::min<int64_t>((end - 1) % stride * 8 / info.BitCount + 1, info.Width);
      if (x0 >= x1) continue;  // row padding only
    }
    const int64_t y0 = info.TopDown ? firstRow : info.Height - 1 - lastRow;
    const int64_t y1 = (info.TopDown ? lastRow : info.Height - 1 - firstRow) + 1;
    left = std::min(left, x0);
    right = std::max(right, x1);
    top = std::min(top, y0);
    bottom = std::max(bottom, y1);
  }
  if (left >= right || top >= bottom) return tvr_rect{0, 0, 0, 0};
  return tvr_rect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

}  // namespace tvr::capi

extern "C" int tvr_pixel_bytes(int format) {
  switch (format) {
    case TVR_PIXEL_RGBA:
    case TVR_PIXEL_BGRA:
      return 4;
    case TVR_PIXEL_RGB:
      return 3;
    case TVR_PIXEL_GRAY:
      return 1;
    default:
      return 0;
  }
}
