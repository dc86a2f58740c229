#include "pixels/OpaqueRows.h"

#include <bit>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace tvr {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// Four pixels a shuffle: each 3-byte pixel spread to 4 bytes and made
// opaque. Reads 16 bytes for 12, so it stops 6 pixels short of the row's end
// and leaves those to the word loop.
__attribute__((target("ssse3"))) int Bgr24RowSsse3(const uint8_t* src, uint32_t* out, int width) {
  const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  int x = 0;
  for (; x + 6 <= width; x += 4, src += 12) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(in, spread), opaque));
  }
  return x;
}

bool HaveSsse3() {
  static const bool have = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return have;
}
#endif

}  // namespace

void Bgr24RowToArgb(const uint8_t* src, uint32_t* out, int width) {
  int x = 0;
#if defined(__x86_64__) || defined(__i386__)
  if (HaveSsse3()) {
    x = Bgr24RowSsse3(src, out, width);
    src += int64_t(x) * 3;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    // Four pixels from three words: twice as fast as byte by byte.
    for (; x + 4 <= width; x += 4, src += 12) {
      uint32_t w0, w1, w2;
      std::memcpy(&w0, src, 4);
      std::memcpy(&w1, src + 4, 4);
      std::memcpy(&w2, src + 8, 4);
      out[x] = 0xff000000u | w0;
      out[x + 1] = 0xff000000u | (w0 >> 24) | (w1 << 8);
      out[x + 2] = 0xff000000u | (w1 >> 16) | (w2 << 16);
      out[x + 3] = 0xff000000u | (w2 >> 8);
    }
  }
  for (; x < width; ++x, src += 3) out[x] = 0xff000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
}

void Bgrx32RowToArgb(const uint8_t* src, uint32_t* out, int width) {
  for (int x = 0; x < width; ++x, src += 4) {
    out[x] = 0xff000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
  }
}

}  // namespace tvr
