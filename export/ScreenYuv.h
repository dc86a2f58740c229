#pragma once
// Screen pixels (8-bit BGR, 3 or 4 bytes a pixel) as the Y'CbCr the video
// encoders take: the BT.709 matrix in limited range (luma 16-235, chroma
// 16-240), each value rounded to nearest, so white and black come back
// exact and every grey keeps neutral chroma. 4:2:0 chroma is the mean of
// each 2 x 2 block (sited at the block's centre). The picture is written at
// the top left of the planes; columns and rows of the planes past it are
// black.
//
// Threads: any; it keeps nothing.

#include <cstddef>
#include <cstdint>

namespace tvr {

struct TBgrRows {
  const uint8_t* First = nullptr;  // the top row
  ptrdiff_t Stride = 0;            // bytes from a row to the one below (negative for bottom-up rows)
  int BytesPerPixel = 3;           // 3 or 4 (the fourth byte is ignored)
  int Width = 0, Height = 0;
};

struct TYuvPlanes {
  uint8_t* Data[3] = {};
  ptrdiff_t Stride[3] = {};
  int Width = 0, Height = 0;  // of the luma plane; even for 4:2:0
  bool HalfChroma = true;     // 4:2:0; false: 4:4:4
};

// Requires picture.Width <= planes.Width and picture.Height <= planes.Height.
void BgrToYuv709(const TBgrRows& picture, const TYuvPlanes& planes);

}  // namespace tvr
