// The export's conversion of a 1920 x 1080 screen picture to 4:2:0, side by
// side: its own (ScreenYuv.h, BT.709, exactly rounded), libswscale's fast
// path (bicubic, as ffmpeg converts by default: white comes out as 234, 127,
// 127 from 24-bit rows, grey and tinted) and libswscale's accurate-rounding
// path. Each on 24-bit and 32-bit rows, with what white becomes.
//
//   tvr-bench-yuv [ROUNDS]
//
// Prints a markdown table: process CPU time per picture, median of the rounds.
extern "C" {
#include <libswscale/swscale.h>
}

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "export/ScreenYuv.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A terminal: dark text on white, a coloured status bar.
std::vector<uint8_t> Screen(int bytesPerPixel) {
  std::vector<uint8_t> bgr(static_cast<size_t>(kWidth) * kHeight * bytesPerPixel, 255);
  uint32_t seed = 1;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * kWidth + x) * bytesPerPixel];
      seed = seed * 1103515245u + 12345u;
      if (y >= kHeight - 24) {
        p[0] = 160, p[1] = 90, p[2] = 30;
      } else if (y % 18 < 13 && (seed >> 16) % 4 == 0) {
        p[0] = p[1] = p[2] = static_cast<uint8_t>((seed >> 8) % 96);
      }
    }
  }
  return bgr;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  std::vector<uint8_t> yuv(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
  uint8_t* planes[3] = {yuv.data(), yuv.data() + kWidth * kHeight, yuv.data() + kWidth * kHeight * 5 / 4};
  const int strides[3] = {kWidth, kWidth / 2, kWidth / 2};
  std::printf(
      "| conversion to 4:2:0, 1920 x 1080 | ms a picture (24-bit rows) | ms (32-bit rows) | white (24-bit rows) "
      "becomes |\n");
  std::printf("|---|---:|---:|---|\n");
  struct TWay {
    const char* Name;
    int SwsFlags;  // 0: our own
  };
  const TWay ways[] = {{"tvrexport's own (BT.709, exactly rounded)", 0},
                       {"libswscale, bicubic (ffmpeg's default)", SWS_BICUBIC},
                       {"libswscale, bicubic, accurate rounding", SWS_BICUBIC | SWS_ACCURATE_RND}};
  for (const TWay& way : ways) {
    double ms[2] = {};
    int white[3] = {};
    for (int bytes = 3; bytes <= 4; ++bytes) {
      const std::vector<uint8_t> screen = Screen(bytes);
      std::function<void()> convert;
      SwsContext* sws = nullptr;
      if (way.SwsFlags == 0) {
        tvr::TYuvPlanes out;
        for (int i = 0; i < 3; ++i) out.Data[i] = planes[i], out.Stride[i] = strides[i];
        out.Width = kWidth, out.Height = kHeight;
        convert = [&screen, out, bytes] {
          tvr::BgrToYuv709(tvr::TBgrRows{screen.data(), kWidth * bytes, bytes, kWidth, kHeight}, out);
        };
      } else {
        sws = sws_getContext(kWidth, kHeight, bytes == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0, kWidth, kHeight,
                             AV_PIX_FMT_YUV420P, way.SwsFlags, nullptr, nullptr, nullptr);
        convert = [&] {
          const uint8_t* in[4] = {screen.data()};
          const int inStride[4] = {kWidth * bytes};
          sws_scale(sws, in, inStride, 0, kHeight, planes, strides);
        };
      }
      std::vector<double> times;
      convert();
      for (int r = 0; r < rounds; ++r) {
        const double start = CpuSeconds();
        convert();
        times.push_back((CpuSeconds() - start) * 1000);
      }
      ms[bytes - 3] = Median(times);
      // The top left pixel is white: its Y, Cb, Cr from 24-bit rows.
      if (bytes == 3) white[0] = planes[0][0], white[1] = planes[1][0], white[2] = planes[2][0];
      sws_freeContext(sws);
    }
    std::printf("| %s | %.2f | %.2f | Y %d, Cb %d, Cr %d |\n", way.Name, ms[0], ms[1], white[0], white[1], white[2]);
  }
  return 0;
}
