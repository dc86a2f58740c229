#include "core/BmpRle.h"

namespace tvr {

std::string WalkBmpRle(const uint8_t* data, size_t size, const TBmpInfo& info, std::vector<uint8_t>* indices) {
  const bool four = info.Compression == biRle4;
  const int64_t width = info.Width, height = info.Height;
  const auto end = static_cast<int64_t>(size);
  int64_t at = info.PixelOffset;
  int64_t x = 0, row = 0;  // row counts in data order

  uint8_t* out = nullptr;
  if (indices) {
    indices->assign(static_cast<size_t>(width * height), 0);
    out = indices->data();
  }
  auto rowText = [&] { return " in row " + std::to_string(row); };
  // Callers stop at the row's end: that is where runs are clipped.
  auto put = [&](uint8_t index) {
    if (out) out[(info.TopDown ? row : height - 1 - row) * width + x] = index;
    ++x;
  };

  while (row < height) {
    if (end - at < 2) {
      if (row == height - 1 && x >= width) return {};  // the last row is whole; only the mark is missing
      return "run-length data ends" + rowText() + " before the end of the bitmap";
    }
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {  // a run of one index (RLE8) or two alternating ones (RLE4)
      for (int i = 0; i < count && x < width; ++i) put(four ? ((i & 1) ? value & 0x0f : value >> 4) : value);
      continue;
    }
    switch (value) {
      case 0:  // end of line
        ++row;
        x = 0;
        break;
      case 1:  // end of bitmap
        return {};
      case 2:  // delta move
        if (end - at < 2) return "run-length delta move cut short" + rowText();
        x += data[at];
        row += data[at + 1];
        at += 2;
        break;
      default: {  // absolute run of value indices, padded to a 16-bit boundary
        const int64_t bytes = four ? (value + 1) / 2 : value;
        if (end - at < bytes) return "absolute run of " + std::to_string(value) + " pixels cut short" + rowText();
        for (int i = 0; i < value && x < width; ++i) {
          const uint8_t b = data[at + (four ? i / 2 : i)];
          put(four ? ((i & 1) ? b & 0x0f : b >> 4) : b);
        }
        at += bytes + (bytes & 1);
        break;
      }
    }
  }
  return {};
}

}  // namespace tvr
