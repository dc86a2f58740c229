/*
 * Turns a QImage into the bytes of a BMP file in a given layout, and lists the layouts the tests
 * run through. EncodeBmp makes the pixel data first, through PlainRows or, for run-length layouts,
 * EncodeRle, because the headers need its size. It then gets the headers with room for masks and
 * colour table, fills in the colours and appends the pixels. Both row writers work from the top of
 * the picture or the bottom, as the sign of the layout's height says.
 */
#include "image/BmpEncode.h"

#include <algorithm>
#include <bit>
#include <string>

#include "testkit/BmpBuild.h"

namespace tvr::test {
namespace {

// A channel of 8 bits cut to the mask's width and put in its place.
uint32_t Pack(int channel, uint32_t mask) {
  // A channel the layout lacks adds no bits; countr_zero would give 32 here, too far to shift.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  // Keeps the channel's top bits, so a mask may be at most 8 bits wide. Mask 0x07e0 has shift 5
  // and width 6: 200 >> 2 is 50, and 50 << 5 is 0x0640.
  return (uint32_t(channel) >> (8 - width)) << shift;
}

// The pixel rows, top row first, each padded to 4 bytes.
std::vector<std::vector<uint8_t>> PlainRows(const QImage& image, const TBmpLayout& layout, const uint32_t* masks) {
  std::vector<std::vector<uint8_t>> rows;
  const int w = image.width();
  // Rounds the row's bits up to 32-bit units: 37 pixels at 1 bit give 68 / 32 = 2 units, 8 bytes.
  const int64_t stride = (int64_t(w) * layout.BitCount + 31) / 32 * 4;
  for (int y = 0; y < image.height(); ++y) {
    // Must start as zeros: indices are ORed in, and the padding is not written again.
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int x = 0; x < w; ++x) {
      if (layout.BitCount <= 8) {
        const int index = image.pixelIndex(x, y);
        const int bitPos = x * layout.BitCount;
        // The leftmost pixel takes the highest bits: at 4 bits, pixel 0 shifts by 4 and pixel 1 by
        // 0. An index too big for the depth would spill into its neighbour.
        row[bitPos / 8] |= uint8_t(index << (8 - layout.BitCount - bitPos % 8));
        continue;
      }
      const QRgb c = image.pixel(x, y);
      if (layout.BitCount == 24) {
        row[x * 3] = uint8_t(qBlue(c));
        row[x * 3 + 1] = uint8_t(qGreen(c));
        row[x * 3 + 2] = uint8_t(qRed(c));
        continue;
      }
      const uint32_t v =
          Pack(qRed(c), masks[0]) | Pack(qGreen(c), masks[1]) | Pack(qBlue(c), masks[2]) | Pack(qAlpha(c), masks[3]);
      // Lowest byte first: 0x7c00 is stored as 00 7c.
      for (int b = 0; b < layout.BitCount / 8; ++b) row[x * (layout.BitCount / 8) + b] = uint8_t(v >> (8 * b));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

// The names become part of test names, so they must be unique and free of spaces and dashes.
std::vector<TBmpLayout> AllBmpLayouts() {
  // Sides are the picture's; only the layouts stored top-down say so.
  auto layout = [](std::string name, int bits, uint32_t compression, uint32_t header,
                   std::initializer_list<uint32_t> masks = {}) {
    TBmpLayout l{.Name = std::move(name), .BitCount = bits, .Compression = compression, .HeaderSize = header};
    std::copy(masks.begin(), masks.end(), l.Masks);
    return l;
  };
  std::vector<TBmpLayout> all;
  for (int bits : {1, 4, 8}) {
    for (uint32_t header : {12u, 40u, 124u})
      all.push_back(layout("Pal" + std::to_string(bits) + "H" + std::to_string(header), bits, biRgb, header));
    all.push_back(TopDown(layout("Pal" + std::to_string(bits) + "TopDown", bits, biRgb, 40)));
  }
  all.push_back(layout("Rle8", 8, biRle8, 40));
  all.push_back(TopDown(layout("Rle8TopDown", 8, biRle8, 40)));
  all.push_back(layout("Rle4", 4, biRle4, 40));
  all.push_back(layout("Rle4H108", 4, biRle4, 108));
  // PlainRows packs 16 and 32-bit pixels by the masks even under biRgb; without them every pixel
  // would be 0.
  all.push_back(layout("Rgb555", 16, biRgb, 40, {0x7c00, 0x03e0, 0x001f, 0}));
  all.push_back(TopDown(layout("Rgb555TopDown", 16, biRgb, 40, {0x7c00, 0x03e0, 0x001f, 0})));
  all.push_back(layout("Fields555", 16, biBitfields, 40, {0x7c00, 0x03e0, 0x001f, 0}));
  all.push_back(layout("Fields565", 16, biBitfields, 40, {0xf800, 0x07e0, 0x001f, 0}));
  all.push_back(layout("Fields565H52", 16, biBitfields, 52, {0xf800, 0x07e0, 0x001f, 0}));
  all.push_back(TopDown(layout("Fields565H124", 16, biBitfields, 124, {0xf800, 0x07e0, 0x001f, 0})));
  for (uint32_t header : {12u, 40u, 108u}) all.push_back(layout("Rgb24H" + std::to_string(header), 24, biRgb, header));
  all.push_back(TopDown(layout("Rgb24TopDown", 24, biRgb, 40)));
  all.push_back(layout("Rgb32", 32, biRgb, 40, {0xff0000, 0xff00, 0xff, 0}));
  all.push_back(TopDown(layout("Rgb32TopDown", 32, biRgb, 124, {0xff0000, 0xff00, 0xff, 0})));
  all.push_back(layout("Fields32", 32, biBitfields, 40, {0xff0000, 0xff00, 0xff, 0}));
  all.push_back(layout("Fields32Bgr", 32, biBitfields, 40, {0xff, 0xff00, 0xff0000, 0}));
  all.push_back(layout("Fields32AlphaH56", 32, biBitfields, 56, {0xff0000, 0xff00, 0xff, 0xff000000}));
  all.push_back(TopDown(layout("Fields32AlphaH124", 32, biBitfields, 124, {0xff0000, 0xff00, 0xff, 0xff000000})));
  return all;
}

// Rows are coded one by one, so no run crosses a row's end. The RLE8 row 5 5 5 5 1 2 3 becomes 04
// 05, then 00 03 01 02 03 with a 00 as padding, then the end marker.
std::vector<uint8_t> EncodeRle(const QImage& indexed, bool four, bool topDown) {
  std::vector<uint8_t> out;
  const int w = indexed.width(), h = indexed.height();
  for (int i = 0; i < h; ++i) {
    const uchar* p = indexed.constScanLine(topDown ? i : h - 1 - i);
    auto runAt = [&](int x) {
      int n = 1;
      while (x + n < w && n < 255 && p[x + n] == p[x]) ++n;
      return n;
    };
    int x = 0;
    while (x < w) {
      const int run = runAt(x);
      int literal = 0;  // pixels up to the next run of three or more
      while (x + literal < w && literal < 254 && runAt(x + literal) < 3) ++literal;
      // After a 0 byte, the values 0, 1 and 2 are escape codes, so an absolute run needs three
      // pixels or more. Shorter stretches go out as runs of one or two.
      if (run >= 3 || literal < 3) {
        out.push_back(uint8_t(run));
        // An RLE4 run alternates between the two halves of this byte, so one colour fills both.
        out.push_back(four ? uint8_t(p[x] << 4 | p[x]) : p[x]);
        x += run;
        continue;
      }
      out.push_back(0);
      out.push_back(uint8_t(literal));
      const size_t start = out.size();
      for (int i = 0; i < literal; ++i) {
        if (!four) {
          out.push_back(p[x + i]);
        } else if (i % 2 == 0) {
          out.push_back(uint8_t(p[x + i] << 4));
        } else {
          out.back() |= p[x + i];
        }
      }
      // Absolute data takes an even number of bytes: five RLE4 pixels fill 3 and get a fourth.
      if ((out.size() - start) % 2) out.push_back(0);
      x += literal;
    }
    out.push_back(0);
    out.push_back(i == h - 1 ? 1 : 0);  // end of line; end of bitmap after the last row
  }
  return out;
}

std::vector<uint8_t> EncodeBmp(const QImage& image, const TBmpLayout& layout) {
  const bool palette = layout.BitCount <= 8;
  const bool rle = layout.Compression == biRle4 || layout.Compression == biRle8;
  const bool topDown = IsTopDown(layout);
  const QImage source = palette ? image : image.convertToFormat(QImage::Format_ARGB32);
  std::vector<uint8_t> pixels;
  if (rle) {
    pixels = EncodeRle(source, layout.Compression == biRle4, topDown);
  } else {
    auto rows = PlainRows(source, layout, layout.Masks);
    for (int y = 0; y < source.height(); ++y) {
      const auto& row = rows[topDown ? y : source.height() - 1 - y];
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
  }

  QList<QRgb> table = palette ? source.colorTable() : QList<QRgb>();
  // A reader must assume a table of full depth, so 13 colours at 4 bits are filled up to 16 with
  // black; otherwise pixel bytes would be read as colours.
  if (palette && layout.HeaderSize == 12) table.resize(1 << layout.BitCount, 0);  // the core header has no colour count
  TBmpLayout file = layout;
  file.Width = source.width();
  file.Height = topDown ? -source.height() : source.height();
  file.ColorsUsed = palette ? uint32_t(source.colorCount()) : 0;
  const uint32_t entrySize = PaletteEntrySize(file);
  const uint32_t maskBytes = MaskBytesAfterHeader(file);
  std::vector<uint8_t> out =
      BmpHeaders(file, maskBytes + uint32_t(table.size()) * entrySize, uint32_t(pixels.size()), kPixelsPerMetreAt72Dpi);
  // The entries are written in place, before the pixels are appended, as growing the vector may
  // move its memory.
  uint8_t* entry = out.data() + kBmpFileHeaderSize + file.HeaderSize + maskBytes;
  for (QRgb c : table) {
    entry[0] = uint8_t(qBlue(c));
    entry[1] = uint8_t(qGreen(c));
    entry[2] = uint8_t(qRed(c));
    entry += entrySize;
  }
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

}  // namespace tvr::test
