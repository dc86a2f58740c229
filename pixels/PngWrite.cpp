/*
 * Lays the picture's words out as packed bytes in the order PNG wants, then has libpng compress
 * them into a vector. EncodePng owns the memory and checks the picture; Encode only drives libpng
 * and reports failure by its result. The reason comes back as text in TPngOutput, which EncodePng
 * turns into the exception.
 */
#include "pixels/PngWrite.h"

#include <png.h>

#include <string>

#include "pixels/BmpPixels.h"

namespace tvr {
namespace {

// One object serves libpng as both its write pointer and its error pointer.
struct TPngOutput {
  std::vector<uint8_t>* Bytes = nullptr;
  char Error[200] = {};
};

void Append(png_structp png, png_bytep data, png_size_t size) {
  auto* out = static_cast<TPngOutput*>(png_get_io_ptr(png));
  out->Bytes->insert(out->Bytes->end(), data, data + size);
}

// Append has already stored the bytes, so nothing waits to be flushed.
void Flush(png_structp) {}

// libpng reports errors by a jump back to its caller; nothing with a
// destructor may live between the two, so the rows are made before.
bool Encode(const TPixels& picture, const std::vector<png_bytep>& rows, TPngOutput& out) {
  png_structp png = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, &out,
      [](png_structp failed, png_const_charp message) {
        auto* output = static_cast<TPngOutput*>(png_get_error_ptr(failed));
        snprintf(output->Error, sizeof output->Error, "%s", message);
        // The handler must not return to libpng; this lands at the setjmp in Encode.
        png_longjmp(failed, 1);
      },
      [](png_structp, png_const_charp) {});
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp gives 0 at first and non-zero when a later libpng call fails, so one cleanup serves
  // both cases. Neither pointer is reassigned after it, so both still hold their values after the
  // jump.
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &out, &Append, &Flush);
  png_set_IHDR(png, info, png_uint_32(picture.Width), png_uint_32(picture.Height), 8,
               picture.Alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const TPixels& picture) {
  // The copying and the row pointers below rely on this exact pixel count.
  if (picture.Width <= 0 || picture.Height <= 0 ||
      picture.Argb.size() != size_t(picture.Width) * size_t(picture.Height)) {
    throw EPixelsError("PNG: no picture to write");
  }
  const size_t channels = picture.Alpha ? 4 : 3;
  std::vector<uint8_t> bytes(picture.Argb.size() * channels);
  uint8_t* to = bytes.data();
  for (const uint32_t argb : picture.Argb) {
    *to++ = RedOf(argb);
    *to++ = GreenOf(argb);
    *to++ = BlueOf(argb);
    if (picture.Alpha) *to++ = AlphaOf(argb);
  }
  std::vector<png_bytep> rows(size_t(picture.Height));
  // Rows are packed without padding: at width 5 in RGB, row 2 starts at byte 30.
  for (size_t y = 0; y < rows.size(); ++y) rows[y] = bytes.data() + y * size_t(picture.Width) * channels;

  std::vector<uint8_t> png;
  TPngOutput out{.Bytes = &png};
  if (!Encode(picture, rows, out))
    throw EPixelsError(std::string("PNG: ") + (out.Error[0] ? out.Error : "out of memory"));
  return png;
}

}  // namespace tvr
