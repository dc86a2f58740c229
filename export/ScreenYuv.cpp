#include "export/ScreenYuv.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace tvr {
namespace {

// Fixed point with 16 fraction bits. Each row of the matrix is made to sum
// exactly to its range (luma) or to zero (chroma), so that white is 235,
// black 16 and every grey's chroma 128 after rounding.
constexpr int kShift = 16;
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;

struct TMatrix {
  int Yr, Yg, Yb, Ur, Ug, Ub, Vr, Vg, Vb;
};

TMatrix MakeMatrix() {
  const double one = 1 << kShift;
  const auto fixed = [&](double v) { return static_cast<int>(std::lround(v * one)); };
  TMatrix m{};
  const double luma = 219.0 / 255, chroma = 224.0 / 255;
  m.Yr = fixed(luma * kKr);
  m.Yb = fixed(luma * kKb);
  m.Yg = fixed(luma) - m.Yr - m.Yb;
  m.Ub = fixed(chroma * 0.5);
  m.Ur = fixed(-chroma * 0.5 * kKr / (1 - kKb));
  m.Ug = -m.Ub - m.Ur;
  m.Vr = fixed(chroma * 0.5);
  m.Vb = fixed(-chroma * 0.5 * kKb / (1 - kKr));
  m.Vg = -m.Vr - m.Vb;
  return m;
}

const TMatrix kM = MakeMatrix();

inline uint8_t Luma(int r, int g, int b) {
  return static_cast<uint8_t>((kM.Yr * r + kM.Yg * g + kM.Yb * b + (16 << kShift) + (1 << (kShift - 1))) >> kShift);
}

// r, g, b: sums of 1 << shift pixels.
inline uint8_t ChromaU(int r, int g, int b, int shift) {
  const int s = kShift + shift;
  return static_cast<uint8_t>((kM.Ur * r + kM.Ug * g + kM.Ub * b + (128 << s) + (1 << (s - 1))) >> s);
}
inline uint8_t ChromaV(int r, int g, int b, int shift) {
  const int s = kShift + shift;
  return static_cast<uint8_t>((kM.Vr * r + kM.Vg * g + kM.Vb * b + (128 << s) + (1 << (s - 1))) >> s);
}

// Two rows of 4:2:0: the luma of both and the chroma of their 2 x 2 blocks,
// in one pass over the pixels. bottom may be a black row.
template <int kBytes>
void RowPair(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* lumaTop, uint8_t* lumaBottom, uint8_t* u,
             uint8_t* v) {
  int x = 0;
  for (; x + 1 < width; x += 2, top += 2 * kBytes, bottom += 2 * kBytes) {
    lumaTop[x] = Luma(top[2], top[1], top[0]);
    lumaTop[x + 1] = Luma(top[kBytes + 2], top[kBytes + 1], top[kBytes]);
    lumaBottom[x] = Luma(bottom[2], bottom[1], bottom[0]);
    lumaBottom[x + 1] = Luma(bottom[kBytes + 2], bottom[kBytes + 1], bottom[kBytes]);
    const int b = top[0] + top[kBytes] + bottom[0] + bottom[kBytes];
    const int g = top[1] + top[kBytes + 1] + bottom[1] + bottom[kBytes + 1];
    const int r = top[2] + top[kBytes + 2] + bottom[2] + bottom[kBytes + 2];
    u[x / 2] = ChromaU(r, g, b, 2);
    v[x / 2] = ChromaV(r, g, b, 2);
  }
  if (x < width) {  // the last column beside the black padding
    lumaTop[x] = Luma(top[2], top[1], top[0]);
    lumaBottom[x] = Luma(bottom[2], bottom[1], bottom[0]);
    const int b = top[0] + bottom[0], g = top[1] + bottom[1], r = top[2] + bottom[2];
    u[x / 2] = ChromaU(r, g, b, 2);
    v[x / 2] = ChromaV(r, g, b, 2);
  }
}

template <int kBytes>
void Convert(const TBgrRows& p, const TYuvPlanes& o, const uint8_t* blackRow) {
  const int chromaWidth = o.HalfChroma ? o.Width / 2 : o.Width;
  const int chromaHeight = o.HalfChroma ? o.Height / 2 : o.Height;
  const int pictureChromaWidth = o.HalfChroma ? (p.Width + 1) / 2 : p.Width;
  uint8_t* luma = o.Data[0];
  for (int cy = 0; cy < chromaHeight; ++cy) {
    uint8_t* u = o.Data[1] + cy * o.Stride[1];
    uint8_t* v = o.Data[2] + cy * o.Stride[2];
    const int y = o.HalfChroma ? cy * 2 : cy;
    int done = 0;  // chroma values written
    if (y < p.Height) {
      const uint8_t* in = p.First + y * p.Stride;
      uint8_t* lumaRow = luma + y * o.Stride[0];
      if (o.HalfChroma) {
        uint8_t* lumaBelow = lumaRow + o.Stride[0];
        RowPair<kBytes>(in, y + 1 < p.Height ? in + p.Stride : blackRow, p.Width, lumaRow, lumaBelow, u, v);
        std::memset(lumaBelow + p.Width, 16, static_cast<size_t>(o.Width - p.Width));
      } else {
        for (int x = 0; x < p.Width; ++x, in += kBytes) {
          lumaRow[x] = Luma(in[2], in[1], in[0]);
          u[x] = ChromaU(in[2], in[1], in[0], 0);
          v[x] = ChromaV(in[2], in[1], in[0], 0);
        }
      }
      std::memset(lumaRow + p.Width, 16, static_cast<size_t>(o.Width - p.Width));
      done = pictureChromaWidth;
    } else {
      std::memset(luma + y * o.Stride[0], 16, static_cast<size_t>(o.Width));
      if (o.HalfChroma) std::memset(luma + (y + 1) * o.Stride[0], 16, static_cast<size_t>(o.Width));
    }
    std::memset(u + done, 128, static_cast<size_t>(chromaWidth - done));
    std::memset(v + done, 128, static_cast<size_t>(chromaWidth - done));
  }
}

}  // namespace

void BgrToYuv709(const TBgrRows& picture, const TYuvPlanes& planes) {
  // A black row stands below an odd picture's last row.
  std::vector<uint8_t> blackRow;
  if (planes.HalfChroma && picture.Height % 2 != 0) {
    blackRow.assign(static_cast<size_t>(picture.Width + 1) * static_cast<size_t>(picture.BytesPerPixel), 0);
  }
  if (picture.BytesPerPixel == 4) {
    Convert<4>(picture, planes, blackRow.data());
  } else {
    Convert<3>(picture, planes, blackRow.data());
  }
}

}  // namespace tvr
