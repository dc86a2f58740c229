#include "image/BmpEncode.h"

#include <bit>

namespace tvr::test {
namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// A channel of 8 bits cut to the mask's width and put in its place.
uint32_t Pack(int channel, uint32_t mask) {
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int width = std::popcount(mask);
  return (uint32_t(channel) >> (8 - width)) << shift;
}

// The pixel rows, top row first, each padded to 4 bytes.
std::vector<std::vector<uint8_t>> PlainRows(const QImage& image, const TBmpLayout& layout, const uint32_t* masks) {
  std::vector<std::vector<uint8_t>> rows;
  const int w = image.width();
  const int64_t stride = (int64_t(w) * layout.Bits + 31) / 32 * 4;
  for (int y = 0; y < image.height(); ++y) {
    std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
    for (int x = 0; x < w; ++x) {
      if (layout.Bits <= 8) {
        const int index = image.pixelIndex(x, y);
        const int bitPos = x * layout.Bits;
        row[bitPos / 8] |= uint8_t(index << (8 - layout.Bits - bitPos % 8));
        continue;
      }
      const QRgb c = image.pixel(x, y);
      if (layout.Bits == 24) {
        row[x * 3] = uint8_t(qBlue(c));
        row[x * 3 + 1] = uint8_t(qGreen(c));
        row[x * 3 + 2] = uint8_t(qRed(c));
        continue;
      }
      const uint32_t v =
          Pack(qRed(c), masks[0]) | Pack(qGreen(c), masks[1]) | Pack(qBlue(c), masks[2]) | Pack(qAlpha(c), masks[3]);
      for (int b = 0; b < layout.Bits / 8; ++b) row[x * (layout.Bits / 8) + b] = uint8_t(v >> (8 * b));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::vector<TBmpLayout> AllBmpLayouts() {
  std::vector<TBmpLayout> all;
  for (int bits : {1, 4, 8}) {
    for (uint32_t header : {12u, 40u, 124u})
      all.push_back({"Pal" + std::to_string(bits) + "H" + std::to_string(header), bits, biRgb, header});
    all.push_back({"Pal" + std::to_string(bits) + "TopDown", bits, biRgb, 40, true});
  }
  all.push_back({"Rle8", 8, biRle8, 40});
  all.push_back({"Rle8TopDown", 8, biRle8, 40, true});
  all.push_back({"Rle4", 4, biRle4, 40});
  all.push_back({"Rle4H108", 4, biRle4, 108});
  all.push_back({"Rgb555", 16, biRgb, 40, false, {0x7c00, 0x03e0, 0x001f, 0}});
  all.push_back({"Rgb555TopDown", 16, biRgb, 40, true, {0x7c00, 0x03e0, 0x001f, 0}});
  all.push_back({"Fields555", 16, biBitfields, 40, false, {0x7c00, 0x03e0, 0x001f, 0}});
  all.push_back({"Fields565", 16, biBitfields, 40, false, {0xf800, 0x07e0, 0x001f, 0}});
  all.push_back({"Fields565H52", 16, biBitfields, 52, false, {0xf800, 0x07e0, 0x001f, 0}});
  all.push_back({"Fields565H124", 16, biBitfields, 124, true, {0xf800, 0x07e0, 0x001f, 0}});
  for (uint32_t header : {12u, 40u, 108u}) all.push_back({"Rgb24H" + std::to_string(header), 24, biRgb, header});
  all.push_back({"Rgb24TopDown", 24, biRgb, 40, true});
  all.push_back({"Rgb32", 32, biRgb, 40, false, {0xff0000, 0xff00, 0xff, 0}});
  all.push_back({"Rgb32TopDown", 32, biRgb, 124, true, {0xff0000, 0xff00, 0xff, 0}});
  all.push_back({"Fields32", 32, biBitfields, 40, false, {0xff0000, 0xff00, 0xff, 0}});
  all.push_back({"Fields32Bgr", 32, biBitfields, 40, false, {0xff, 0xff00, 0xff0000, 0}});
  all.push_back({"Fields32AlphaH56", 32, biBitfields, 56, false, {0xff0000, 0xff00, 0xff, 0xff000000}});
  all.push_back({"Fields32AlphaH124", 32, biBitfields, 124, true, {0xff0000, 0xff00, 0xff, 0xff000000}});
  return all;
}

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
      if (run >= 3 || literal < 3) {
        out.push_back(uint8_t(run));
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
      if ((out.size() - start) % 2) out.push_back(0);
      x += literal;
    }
    out.push_back(0);
    out.push_back(i == h - 1 ? 1 : 0);  // end of line; end of bitmap after the last row
  }
  return out;
}

std::vector<uint8_t> EncodeBmp(const QImage& image, const TBmpLayout& layout) {
  const bool palette = layout.Bits <= 8;
  const bool rle = layout.Compression == biRle4 || layout.Compression == biRle8;
  const QImage source = palette ? image : image.convertToFormat(QImage::Format_ARGB32);
  std::vector<uint8_t> pixels;
  if (rle) {
    pixels = EncodeRle(source, layout.Compression == biRle4, layout.TopDown);
  } else {
    auto rows = PlainRows(source, layout, layout.Masks);
    for (int y = 0; y < source.height(); ++y) {
      const auto& row = rows[layout.TopDown ? y : source.height() - 1 - y];
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
  }

  std::vector<uint8_t> info;  // the info header, masks and colour table
  const int height = layout.TopDown ? -source.height() : source.height();
  Put32(info, layout.HeaderSize);
  if (layout.HeaderSize == 12) {
    Put16(info, uint32_t(source.width()));
    Put16(info, uint32_t(height));
    Put16(info, 1);
    Put16(info, uint32_t(layout.Bits));
  } else {
    Put32(info, uint32_t(source.width()));
    Put32(info, uint32_t(height));
    Put16(info, 1);
    Put16(info, uint32_t(layout.Bits));
    Put32(info, layout.Compression);
    Put32(info, uint32_t(pixels.size()));
    Put32(info, 2835);  // 72 dpi
    Put32(info, 2835);
    Put32(info, palette ? uint32_t(source.colorCount()) : 0);
    Put32(info, 0);
    const bool masksInHeader = layout.HeaderSize >= 52;
    if (masksInHeader || layout.Compression == biBitfields) {
      for (int i = 0; i < (layout.HeaderSize >= 56 ? 4 : 3); ++i) Put32(info, layout.Masks[i]);
    }
    info.resize(layout.Compression == biBitfields && layout.HeaderSize == 40 ? 52 : layout.HeaderSize, 0);
  }
  if (palette) {
    QList<QRgb> table = source.colorTable();
    if (layout.HeaderSize == 12) table.resize(1 << layout.Bits, 0);  // the core header has no colour count
    for (QRgb c : table) {
      info.push_back(uint8_t(qBlue(c)));
      info.push_back(uint8_t(qGreen(c)));
      info.push_back(uint8_t(qRed(c)));
      if (layout.HeaderSize != 12) info.push_back(0);
    }
  }

  std::vector<uint8_t> out{'B', 'M'};
  const uint32_t offset = uint32_t(kBmpFileHeaderSize + info.size());
  Put32(out, uint32_t(offset + pixels.size()));
  Put32(out, 0);
  Put32(out, offset);
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

}  // namespace tvr::test
