// The export's conversion of screen pixels to Y'CbCr against the BT.709
// formulas worked in floating point: every grey exact with neutral chroma,
// every colour within one step, 4:2:0 chroma the mean of its block, and the
// planes past an odd picture black.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "export/ScreenYuv.h"

namespace tvr {
namespace {

// Checks BgrToYuv709 by running it on generated pixels and comparing its output planes with
// reference values computed here in double. The first test feeds seeded random bytes through
// several sizes, pixel widths and chroma layouts, and its pixel lambda supplies the same source to
// the reference formulas. The second feeds a ramp of greys and compares whole numbers, with no
// tolerance.
constexpr double kKr = 0.2126, kKb = 0.0722, kKg = 1 - kKr - kKb;

struct TRgb {
  double R = 0, G = 0, B = 0;
};

// Limited range: black gives 16 and white 16 + 219 = 235.
double LumaOf(const TRgb& p) { return 16 + 219 * (kKr * p.R + kKg * p.G + kKb * p.B) / 255; }
// Dividing by 1 - kKb scales the difference so that pure blue reaches 128 + 112 = 240; grey leaves
// 128.
double CbOf(const TRgb& p) { return 128 + 224 * 0.5 * (p.B - (kKr * p.R + kKg * p.G + kKb * p.B)) / (1 - kKb) / 255; }
double CrOf(const TRgb& p) { return 128 + 224 * 0.5 * (p.R - (kKr * p.R + kKg * p.G + kKb * p.B)) / (1 - kKr) / 255; }

struct TPlanesCase {
  int Width, Height;            // of the picture
  int PlaneWidth, PlaneHeight;  // of the output
  int BytesPerPixel;
  bool HalfChroma;
};

TEST(ScreenYuv, MatchesTheFormulasWithBlackPastThePicture) {
  const TPlanesCase cases[] = {
      {16, 8, 16, 8, 3, true},  {16, 8, 16, 8, 4, true},  {15, 7, 16, 8, 3, true},
      {15, 7, 16, 8, 4, false}, {10, 6, 14, 10, 3, true}, {9, 5, 12, 6, 3, false},
  };
  for (const TPlanesCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Width << " x " << c.Height << " in " << c.PlaneWidth << " x "
                                      << c.PlaneHeight << ", " << c.BytesPerPixel << " bytes, "
                                      << (c.HalfChroma ? "4:2:0" : "4:4:4"));
    // Bottom-up rows, as in a BMP file, read with a negative stride.
    const int stride = c.Width * c.BytesPerPixel + 3;
    std::vector<uint8_t> bytes(static_cast<size_t>(stride) * c.Height);
    // A fixed seed per picture size makes a failing case repeatable with the same C library.
    std::srand(static_cast<unsigned>(c.Width * 31 + c.Height));
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(std::rand());
    // The top row is the last one in memory, so row y lies y strides before it.
    const uint8_t* top = bytes.data() + static_cast<ptrdiff_t>(c.Height - 1) * stride;
    const auto pixel = [&](int x, int y) {
      if (x >= c.Width || y >= c.Height) return TRgb{};  // black
      const uint8_t* p = top - static_cast<ptrdiff_t>(y) * stride + x * c.BytesPerPixel;
      // Bytes are stored B, G, R; a fourth byte, when present, is random and must not affect the
      // result.
      return TRgb{double(p[2]), double(p[1]), double(p[0])};
    };

    const int chromaWidth = c.HalfChroma ? c.PlaneWidth / 2 : c.PlaneWidth;
    const int chromaHeight = c.HalfChroma ? c.PlaneHeight / 2 : c.PlaneHeight;
    // 0xee is neither black's luma 16 nor its chroma 128, so a sample left unwritten past the
    // picture fails.
    std::vector<uint8_t> y(static_cast<size_t>(c.PlaneWidth) * c.PlaneHeight, 0xee);
    std::vector<uint8_t> u(static_cast<size_t>(chromaWidth) * chromaHeight, 0xee), v = u;
    TYuvPlanes planes;
    planes.Data[0] = y.data(), planes.Data[1] = u.data(), planes.Data[2] = v.data();
    planes.Stride[0] = c.PlaneWidth, planes.Stride[1] = planes.Stride[2] = chromaWidth;
    planes.Width = c.PlaneWidth, planes.Height = c.PlaneHeight;
    planes.HalfChroma = c.HalfChroma;
    BgrToYuv709(TBgrRows{top, -stride, c.BytesPerPixel, c.Width, c.Height}, planes);

    for (int row = 0; row < c.PlaneHeight; ++row) {
      for (int x = 0; x < c.PlaneWidth; ++x) {
        // Rounding to the nearest integer may be off by 0.5; the extra 0.01 leaves room for small
        // arithmetic error.
        EXPECT_NEAR(y[static_cast<size_t>(row) * c.PlaneWidth + x], LumaOf(pixel(x, row)), 0.51)
            << "luma at " << x << ", " << row;
      }
    }
    const int step = c.HalfChroma ? 2 : 1;
    for (int row = 0; row < chromaHeight; ++row) {
      for (int x = 0; x < chromaWidth; ++x) {
        // The formulas are linear, so converting the mean colour equals averaging the chroma.
        // Blocks across the edge count black pixels: at 15 x 7 in 16 x 8, the corner block holds
        // one picture pixel and three black, giving a quarter of its colour.
        TRgb mean;
        for (int dy = 0; dy < step; ++dy) {
          for (int dx = 0; dx < step; ++dx) {
            const TRgb p = pixel(x * step + dx, row * step + dy);
            mean.R += p.R / (step * step), mean.G += p.G / (step * step), mean.B += p.B / (step * step);
          }
        }
        EXPECT_NEAR(u[static_cast<size_t>(row) * chromaWidth + x], CbOf(mean), 0.51) << "Cb at " << x << ", " << row;
        EXPECT_NEAR(v[static_cast<size_t>(row) * chromaWidth + x], CrOf(mean), 0.51) << "Cr at " << x << ", " << row;
      }
    }
  }
}

TEST(ScreenYuv, EveryGreyIsExactWithNeutralChroma) {
  for (const bool half : {true, false}) {
    // 256 greys, each a 2 x 2 block.
    std::vector<uint8_t> bgr(512 * 2 * 3);
    for (int x = 0; x < 512; ++x) {
      for (int row = 0; row < 2; ++row) {
        // Columns 2g and 2g + 1 hold grey g in both rows, so no 4:2:0 block mixes two greys.
        for (int i = 0; i < 3; ++i) bgr[(static_cast<size_t>(row) * 512 + x) * 3 + i] = static_cast<uint8_t>(x / 2);
      }
    }
    std::vector<uint8_t> y(512 * 2), u(512 * 2), v(512 * 2);
    TYuvPlanes planes;
    planes.Data[0] = y.data(), planes.Data[1] = u.data(), planes.Data[2] = v.data();
    planes.Stride[0] = 512, planes.Stride[1] = planes.Stride[2] = half ? 256 : 512;
    planes.Width = 512, planes.Height = 2;
    planes.HalfChroma = half;
    BgrToYuv709(TBgrRows{bgr.data(), 512 * 3, 3, 512, 2}, planes);
    for (int grey = 0; grey < 256; ++grey) {
      EXPECT_EQ(y[grey * 2], std::lround(16 + 219.0 * grey / 255)) << grey;
      // Halved chroma has one sample per grey; full chroma has two, hence the doubled index.
      EXPECT_EQ(u[half ? grey : grey * 2], 128) << grey;
      EXPECT_EQ(v[half ? grey : grey * 2], 128) << grey;
    }
    EXPECT_EQ(y[0], 16);
    EXPECT_EQ(y[511], 235);
  }
}

}  // namespace
}  // namespace tvr
