#pragma once
// GIF's 256 colours on FFmpeg's filters: palettegen chooses them from the
// pictures counted, paletteuse maps each picture to them without dithering.
// Both see a picture a strip of rows at a time, so that no picture-sized
// BGRA copy is ever made: undithered, paletteuse maps every pixel on its own,
// and palettegen counts the pixels in the order they come, so strips give
// the very palette and indices that whole pictures give.
//
// Threads: one object is used by one thread.

#include <cstdint>
#include <functional>
#include <memory>

struct AVFrame;

namespace tvr {

// Fills rows [y, y + count) of a picture as opaque BGRA into out, a row
// stride bytes from the one before.
using TBgraRows = std::function<void(int y, int count, uint8_t* out, int stride)>;

class TGifPalette {
 public:
  // Pictures of width x height, stripRows rows mapped at a time (0: about
  // 2 MiB of BGRA). Throws std::runtime_error.
  TGifPalette(int width, int height, int stripRows);
  ~TGifPalette();
  TGifPalette(const TGifPalette&) = delete;
  TGifPalette& operator=(const TGifPalette&) = delete;

  // Counts a picture's colours times over, before Make: as the same
  // picture counted that many times in a row.
  void Count(const TBgraRows& rows, int times);
  // Chooses the colours from the pictures counted (at least one).
  void Make();
  // After Make: the picture as indices into the colours, into pal8 (a
  // PAL8 frame of the size given, whose palette this fills too).
  void Map(const TBgraRows& rows, AVFrame& pal8);

 private:
  struct TState;
  std::unique_ptr<TState> F;
};

}  // namespace tvr
