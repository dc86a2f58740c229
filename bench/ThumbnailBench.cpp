// The thumbnailer's parts, old and new, on one picture; and the recording of
// tiny delta frames that took the old thumbnailer minutes.
//   tvr-bench-thumbnail stages SHOT.bmp [ROUNDS]
//       per stage, median ms: the picture's pixels, scaling to 256 and 1024,
//       PNG at those sizes, by Qt (the old path), by ours (area averaging,
//       libpng), by libspng and by libswscale's area scaler
//   tvr-bench-thumbnail tiny OUT.tvr MEGABYTES
//       a 1024 x 768 key frame, blank, then tiny delta frames (one pixel
//       rewritten white, 1 ms each) up to the size: every picture is blank,
//       so the thumbnail looks for content as far as it may
#include <spng.h>

#include <QBuffer>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "core/TvrFormat.h"
#include "core/TvrWriter.h"
#include "image/BmpImage.h"
#include "image/BmpRows.h"
#include "pixels/AreaScale.h"
#include "pixels/BmpPixels.h"
#include "pixels/PngWrite.h"

namespace {

using namespace tvr;

double MedianMs(int rounds, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// libspng, to weigh against libpng: 8-bit RGB, its default settings, into memory.
std::vector<uint8_t> SpngEncode(const TPixels& picture) {
  std::vector<uint8_t> rows(picture.Argb.size() * 3);
  for (size_t i = 0; i < picture.Argb.size(); ++i) {
    rows[i * 3] = RedOf(picture.Argb[i]);
    rows[i * 3 + 1] = GreenOf(picture.Argb[i]);
    rows[i * 3 + 2] = BlueOf(picture.Argb[i]);
  }
  spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = uint32_t(picture.Width);
  header.height = uint32_t(picture.Height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(context, &header);
  spng_encode_image(context, rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  size_t size = 0;
  int error = 0;
  void* png = spng_get_png_buffer(context, &size, &error);
  std::vector<uint8_t> out(static_cast<uint8_t*>(png), static_cast<uint8_t*>(png) + (png ? size : 0));
  std::free(png);
  spng_ctx_free(context);
  return out;
}

int Stages(const std::string& shot, int rounds) {
  std::ifstream in(shot, std::ios::binary);
  const std::vector<uint8_t> bmp((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const TBmpCheck check = CheckBmpHeaders(bmp.data(), bmp.size());
  if (!check.Ok()) {
    std::fprintf(stderr, "%s: %s\n", shot.c_str(), check.Error.c_str());
    return 1;
  }
  const TBmpPixels pixels(bmp.data(), bmp.size());
  const TSize whole{pixels.Width(), pixels.Height()};
  const auto rows = [&pixels](int y, uint32_t* out) { pixels.Row(y, out); };
  std::printf("| stage (%d x %d picture, median of %d) | Qt (before) ms | ours ms | libspng ms | libswscale ms |\n",
              whole.Width, whole.Height, rounds);
  std::printf("|---|---:|---:|---:|---:|\n");

  QImage qtPicture;
  TPixels all;
  const double qtLoad = MedianMs(rounds, [&] { qtPicture = LoadBmpRows(bmp.data(), bmp.size(), check.Info); });
  const double ourLoad = MedianMs(rounds, [&] { all = ScaleByArea(whole, false, rows, whole); });
  std::printf("| the picture's pixels (whole) | %.2f | %.2f | | |\n", qtLoad, ourLoad);

  // libswscale's area scaler on the same pixels (BGRA in memory order).
  for (const int box : {256, 1024}) {
    const TSize size = FitInSquare(whole, box);
    QImage qtSmall;
    TPixels small;
    const double qtScale =
        MedianMs(rounds, [&] { qtSmall = qtPicture.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation); });
    const double ourScale = MedianMs(rounds, [&] { small = ScaleByArea(whole, false, rows, size); });
    std::vector<uint32_t> swsOut(size_t(size.Width) * size_t(size.Height));
    const double swsScale = MedianMs(rounds, [&] {
      SwsContext* context = sws_getContext(whole.Width, whole.Height, AV_PIX_FMT_BGRA, size.Width, size.Height,
                                           AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
      const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(all.Argb.data())};
      const int srcStride[1] = {whole.Width * 4};
      uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(swsOut.data())};
      const int dstStride[1] = {size.Width * 4};
      sws_scale(context, src, srcStride, 0, whole.Height, dst, dstStride);
      sws_freeContext(context);
    });
    std::printf("| rows read and scaled to %d x %d (ours: from the BMP rows) | %.2f | %.2f | | %.2f |\n", size.Width,
                size.Height, qtScale, ourScale, swsScale);
    size_t qtBytes = 0, ourBytes = 0, pngBytes = 0;
    const double qtPng = MedianMs(rounds, [&] {
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      qtSmall.save(&buffer, "PNG");
      qtBytes = size_t(bytes.size());
    });
    const double ourPng = MedianMs(rounds, [&] { ourBytes = EncodePng(small).size(); });
    const double libspng = MedianMs(rounds, [&] { pngBytes = SpngEncode(small).size(); });
    std::printf("| PNG of %d x %d (bytes: Qt %zu, libpng %zu, libspng %zu) | %.2f | %.2f | %.2f | |\n", size.Width,
                size.Height, qtBytes, ourBytes, pngBytes, qtPng, ourPng, libspng);
  }
  return 0;
}

int Tiny(const std::string& out, int64_t megabytes) {
  constexpr int kWidth = 1024, kHeight = 768;
  std::vector<uint8_t> bmp(54 + size_t(kWidth) * kHeight * 3, 0xff);
  const uint8_t header[54] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40,
                              0,   0,   0, 0, 4, 0, 0, 0, 3, 0, 0,  1, 0, 24};
  std::copy(std::begin(header), std::end(header), bmp.begin());
  TTvrWriter first;
  first.AddKeyFrame(bmp, 1);
  std::ofstream file(out, std::ios::binary);
  file.write(reinterpret_cast<const char*>(first.Bytes().data()), std::streamsize(first.Bytes().size()));
  // A few thousand scripts, each a white pixel written where it was white.
  std::vector<std::vector<uint8_t>> payloads;
  for (int i = 0; i < 3000; ++i) {
    const int offset = 54 + (i % 3000) * 21;  // a copy reaches 65535 bytes at most
    payloads.push_back(
        ZlibCompress(std::vector<uint8_t>{0, uint8_t(offset), uint8_t(offset >> 8), 1, 3, 0, 255, 255, 255}));
  }
  int64_t written = int64_t(first.Bytes().size());
  size_t i = 0;
  for (; written < megabytes * 1000 * 1000; ++i) {
    const std::vector<uint8_t>& payload = payloads[i % payloads.size()];
    uint8_t head[kRecordHeaderSize];
    SerializeRecordHeader({rkDeltaFrame, 1, int32_t(payload.size())}, head);
    file.write(reinterpret_cast<const char*>(head), sizeof head);
    file.write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
    written += int64_t(sizeof head + payload.size());
  }
  std::printf("%zu\n", i);  // delta frames
  return file ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "stages" && argc >= 3) return Stages(argv[2], argc > 3 ? std::atoi(argv[3]) : 21);
  if (mode == "tiny" && argc == 4) return Tiny(argv[2], std::atoll(argv[3]));
  std::fprintf(stderr, "usage: %s stages SHOT.bmp [ROUNDS] | tiny OUT.tvr MEGABYTES\n", argv[0]);
  return 2;
}
