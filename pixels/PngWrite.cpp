#include "pixels/PngWrite.h"

#include <spng.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "pixels/BmpPixels.h"

namespace tvr {
namespace {

struct TSpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

void Check(int error, const char* what) {
  if (error != 0) throw EPixelsError(std::string("PNG: ") + what + ": " + spng_strerror(error));
}

}  // namespace

std::vector<uint8_t> EncodePng(const TPixels& picture) {
  if (picture.Width <= 0 || picture.Height <= 0 ||
      picture.Argb.size() != size_t(picture.Width) * size_t(picture.Height)) {
    throw EPixelsError("PNG: no picture to write");
  }
  const size_t channels = picture.Alpha ? 4 : 3;
  std::vector<uint8_t> rows(picture.Argb.size() * channels);
  uint8_t* to = rows.data();
  for (const uint32_t argb : picture.Argb) {
    *to++ = RedOf(argb);
    *to++ = GreenOf(argb);
    *to++ = BlueOf(argb);
    if (picture.Alpha) *to++ = AlphaOf(argb);
  }

  const std::unique_ptr<spng_ctx, TSpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) throw EPixelsError("PNG: out of memory");
  Check(spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1), "encoder");
  spng_ihdr header{};
  header.width = static_cast<uint32_t>(picture.Width);
  header.height = static_cast<uint32_t>(picture.Height);
  header.bit_depth = 8;
  header.color_type = picture.Alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  Check(spng_set_ihdr(context.get(), &header), "header");
  Check(spng_encode_image(context.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), "encoding");
  size_t size = 0;
  int error = 0;
  const std::unique_ptr<void, decltype(&std::free)> png(spng_get_png_buffer(context.get(), &size, &error), &std::free);
  Check(error, "encoding");
  if (!png) throw EPixelsError("PNG: the encoder gave no file");
  const auto* bytes = static_cast<const uint8_t*>(png.get());
  return std::vector<uint8_t>(bytes, bytes + size);
}

}  // namespace tvr
