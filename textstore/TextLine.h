#pragma once
// A line of text read off the screen, with the span of the recording it
// was shown for and where it stood on the picture.

#include <cstdint>
#include <string>

namespace tvr::text {

struct TBox {
  int X = 0, Y = 0, W = 0, H = 0;
};

struct TTextLine {
  int64_t StartMs = 0;   // the last change before the line settled
  int64_t EndMs = 0;     // the change that took it away
  TBox Box;              // in the picture's pixels, from the top left
  float Confidence = 0;  // 0..100, as the OCR engine rates the line
  std::string Text;      // UTF-8
};

}  // namespace tvr::text
