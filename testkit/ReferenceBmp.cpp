#include "testkit/ReferenceBmp.h"

#include <cstdlib>

namespace tvr::test {
namespace {

// Little-endian fields, read byte by byte (nothing of core/LittleEndian.h).
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t U32(const uint8_t* p) { return U16(p) | U16(p + 2) << 16; }
int32_t S32(const uint8_t* p) { return int32_t(U32(p)); }

constexpr uint32_t kOpaqueBlack = 0xff000000;
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// One bit-field channel: its value scaled to 0..255 so that all ones is 255.
struct TChannel {
  uint32_t Mask = 0;
  uint32_t Level(uint32_t pixel) const {
    if (Mask == 0) return 0;
    uint32_t shift = 0;
    while (!(Mask >> shift & 1)) ++shift;
    uint32_t top = 0;  // the largest value: as many ones as the mask has
    for (uint32_t m = Mask >> shift; m != 0; m >>= 1) top = top << 1 | 1;
    const uint32_t value = (pixel & Mask) >> shift;
    return (value * 255 + top / 2) / top;
  }
};

struct THeaders {
  uint32_t PixelsAt = 0;
  uint32_t InfoSize = 0;
  int Width = 0;
  int Height = 0;  // rows, positive
  bool TopDown = false;
  int Bits = 0;
  uint32_t Compression = kRgb;
  std::vector<uint32_t> Table;  // the colour table, opaque
  TChannel Red, Green, Blue, Alpha;
  size_t Stride = 0;  // bytes of one stored row
};

THeaders ReadHeaders(const uint8_t* data, size_t size) {
  THeaders h;
  h.PixelsAt = U32(data + 10);
  h.InfoSize = U32(data + 14);
  const uint8_t* info = data + 14;
  int32_t height = 0;
  uint32_t colours = 0;
  if (h.InfoSize == 12) {
    h.Width = int(U16(info + 4));
    height = int32_t(U16(info + 6));
    h.Bits = int(U16(info + 10));
  } else {
    h.Width = S32(info + 4);
    height = S32(info + 8);
    h.Bits = int(U16(info + 14));
    h.Compression = U32(info + 16);
    colours = U32(info + 32);
  }
  h.TopDown = height < 0;
  h.Height = std::abs(height);
  h.Stride = (size_t(h.Width) * size_t(h.Bits) + 31) / 32 * 4;

  // Masks: after a 40-byte header for bit fields, or in a longer header.
  size_t tableAt = 14 + h.InfoSize;
  const uint8_t* masks = nullptr;
  if (h.InfoSize >= 52) {
    masks = info + 40;
  } else if (h.InfoSize == 40 && h.Compression == kBitFields) {
    masks = info + 40;
    tableAt += 12;
  }
  if (h.Compression == kBitFields && masks) {
    h.Red.Mask = U32(masks);
    h.Green.Mask = U32(masks + 4);
    h.Blue.Mask = U32(masks + 8);
    if (h.InfoSize >= 56) h.Alpha.Mask = U32(masks + 12);
  } else if (h.Bits == 16) {
    h.Red.Mask = 0x7c00, h.Green.Mask = 0x03e0, h.Blue.Mask = 0x001f;
  } else if (h.Bits == 32) {
    h.Red.Mask = 0xff0000, h.Green.Mask = 0x00ff00, h.Blue.Mask = 0x0000ff;
  }

  if (h.Bits <= 8) {
    const size_t entry = h.InfoSize == 12 ? 3 : 4;
    const size_t count = colours ? colours : size_t(1) << h.Bits;
    for (size_t i = 0; i < count && tableAt + (i + 1) * entry <= size; ++i) {
      const uint8_t* e = data + tableAt + i * entry;
      h.Table.push_back(kOpaqueBlack | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
    }
  }
  return h;
}

uint32_t Colour(const THeaders& h, uint32_t index) { return index < h.Table.size() ? h.Table[index] : kOpaqueBlack; }

// The pixel at x of a stored row of an uncompressed file.
uint32_t PixelOf(const THeaders& h, const uint8_t* row, int x) {
  switch (h.Bits) {
    case 1:
      return Colour(h, row[x / 8] >> (7 - x % 8) & 1);
    case 4:
      return Colour(h, x % 2 == 0 ? row[x / 2] >> 4 : row[x / 2] & 0x0f);
    case 8:
      return Colour(h, row[x]);
    case 24: {
      const uint8_t* p = row + size_t(x) * 3;
      return kOpaqueBlack | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    default: {  // 16 and 32 bits: channels by their masks
      const uint32_t value = h.Bits == 16 ? U16(row + size_t(x) * 2) : U32(row + size_t(x) * 4);
      const uint32_t alpha = h.Alpha.Mask ? h.Alpha.Level(value) : 255;
      return alpha << 24 | h.Red.Level(value) << 16 | h.Green.Level(value) << 8 | h.Blue.Level(value);
    }
  }
}

// Run-length data: colour indices, a stored row at a time from the first.
// Pixels the data skips keep index 0.
std::vector<uint8_t> ReadRle(const THeaders& h, const uint8_t* data, size_t size, bool cutShort) {
  std::vector<uint8_t> indices(size_t(h.Width) * size_t(h.Height), 0);
  const bool four = h.Compression == kRle4;
  size_t at = h.PixelsAt;
  int x = 0, y = 0;
  auto put = [&](uint8_t index) {
    if (x < h.Width) indices[size_t(y) * size_t(h.Width) + size_t(x)] = index;
    ++x;
  };
  auto runOut = [&] {
    if (!cutShort) throw std::invalid_argument("run-length data ends before its bitmap does");
  };
  while (y < h.Height) {
    if (at + 2 > size) return runOut(), indices;
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {  // a run of one index, or of two alternating nibbles
      for (int i = 0; i < count; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0f) : value);
    } else if (value == 0) {  // end of line
      x = 0, ++y;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // a move right and up
      if (at + 2 > size) return runOut(), indices;
      x += data[at], y += data[at + 1];
      at += 2;
    } else {  // an absolute run of value indices, padded to 16 bits
      const size_t bytes = four ? (size_t(value) + 1) / 2 : size_t(value);
      if (at + bytes > size) return runOut(), indices;
      for (int i = 0; i < value; ++i)
        put(four ? (i % 2 == 0 ? data[at + i / 2] >> 4 : data[at + i / 2] & 0x0f) : data[at + i]);
      at += (bytes + 1) / 2 * 2;
    }
  }
  return indices;
}

}  // namespace

TReferencePicture ReadReferenceBmp(const uint8_t* data, size_t size, bool cutShort) {
  const THeaders h = ReadHeaders(data, size);
  TReferencePicture picture;
  picture.Width = h.Width;
  picture.Height = h.Height;
  picture.Argb.assign(size_t(h.Width) * size_t(h.Height), kOpaqueBlack);
  // Stored row r is picture row r from the top when stored top-down.
  auto pictureRow = [&](int stored) { return h.TopDown ? stored : h.Height - 1 - stored; };

  if (h.Compression == kRle8 || h.Compression == kRle4) {
    const std::vector<uint8_t> indices = ReadRle(h, data, size, cutShort);
    for (int r = 0; r < h.Height; ++r) {
      for (int x = 0; x < h.Width; ++x) {
        picture.Argb[size_t(pictureRow(r)) * size_t(h.Width) + size_t(x)] =
            Colour(h, indices[size_t(r) * size_t(h.Width) + size_t(x)]);
      }
    }
    return picture;
  }
  for (int r = 0; r < h.Height; ++r) {
    const size_t rowAt = h.PixelsAt + size_t(r) * h.Stride;
    if (rowAt + h.Stride > size) break;  // cut short: the rest stays black
    for (int x = 0; x < h.Width; ++x) {
      picture.Argb[size_t(pictureRow(r)) * size_t(h.Width) + size_t(x)] = PixelOf(h, data + rowAt, x);
    }
  }
  return picture;
}

}  // namespace tvr::test
