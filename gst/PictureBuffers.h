#pragma once
// The demuxer's pictures in a few buffers it writes again and again, each
// brought up to date by converting only the rows that changed since it was
// last written. A sink that keeps the picture it shows (every display sink,
// fakesink's last sample) holds one buffer while the next picture is written
// into another: no picture is copied whole to make the next, however long
// downstream holds one.
//
// Only when downstream holds every buffer (a queue full of pictures) is the
// next picture a copy of the freshest one, its changed rows converted; the
// copy takes the freshest one's place, so the buffers kept stay few.
//
// Threads: the demuxer's streaming task.

#include <gst/gst.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/DesktopUnZip.h"
#include "pixels/BmpPixels.h"

namespace tvr {

class TPictureBuffers {
 public:
  // Buffers kept for writing again: one held by the sink, one being written,
  // one in flight between them.
  static constexpr size_t kMostBuffers = 3;

  TPictureBuffers() = default;
  ~TPictureBuffers() { Clear(); }
  TPictureBuffers(const TPictureBuffers&) = delete;
  TPictureBuffers& operator=(const TPictureBuffers&) = delete;

  // Lets go of every buffer (downstream keeps those it holds): a new size,
  // or the element stopping.
  void Clear();

  // When a picture shows, stamped on its buffer while it is still ours alone.
  struct TStamp {
    GstClockTime Pts = GST_CLOCK_TIME_NONE;
    GstClockTime Duration = GST_CLOCK_TIME_NONE;
    bool Discont = false;
  };

  // A buffer holding pixels' picture as BGRx rows of stride bytes (a new
  // reference for the caller to push), or null when memory runs out.
  // change: what the picture's frame rewrote in the picture handed on before
  // it (Whole for anything but one frame on).
  GstBuffer* Next(const TBmpPixels& pixels, const TFrameChange& change, size_t stride, const TStamp& stamp);
  // The picture handed on last, again (a frame that failed leaves it on
  // screen); null when there is none or memory runs out.
  GstBuffer* Again(const TStamp& stamp);

 private:
  struct TSlot {
    GstBuffer* Buffer = nullptr;  // our reference
    // 1: the row shows an older picture than the last one handed on.
    std::vector<uint8_t> StaleRows;
  };
  // A slot downstream has let go of (only our reference left); null if none.
  TSlot* FreeSlot();
  // Brings into up to date where stale marks it: each such row copied from
  // fresher (the buffer written last) when that holds it up to date, else
  // converted from pixels (false without them).
  static bool Update(GstBuffer* into, const std::vector<uint8_t>& stale, const TSlot* fresher, const TBmpPixels* pixels,
                     size_t stride);
  // The next picture (pixels, or the last one again when null) into a
  // buffer downstream has let go of, a new one, or one that replaces the
  // freshest when downstream holds them all.
  GstBuffer* Write(const TBmpPixels* pixels, size_t height, size_t stride, const TStamp& stamp);

  std::vector<TSlot> FSlots;
  size_t FFreshest = 0;  // the slot written last, when there are slots
  std::vector<uint8_t> FChangedRows;
};

}  // namespace tvr
