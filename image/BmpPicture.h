#pragma once
// The displayable picture of the decoder's current image, kept up to date row
// by row: after a delta frame only the rows its insert records touched are
// converted, instead of reading the whole BMP file again. Key frames, changes
// to the headers and run-length images still go through LoadBmpImage.
//
// Pictures handed out are Qt implicitly shared images that another thread
// may go on showing. A few buffers take turns, so the next update writes
// into one nobody else holds (no copy), and each buffer remembers the rows it
// missed while the others were in use. When nobody else holds the newest
// picture, it is updated where it is. A key frame whose headers are the last
// image's is converted row by row into a buffer we have, so playing a
// recording allocates no pictures after the first.

#include <QImage>
#include <QRect>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/BmpCheck.h"
#include "core/DesktopUnZip.h"
#include "core/RowSet.h"

namespace tvr {

// The picture rows and the bounding rectangle of the pixels that a delta's
// byte spans rewrote in a BMP file of these headers. False when a span
// reaches into the headers or the colour table (the picture must be read
// whole).
bool BmpChangedArea(const TBmpInfo& info, const std::vector<TByteSpan>& spans, TRowSet& rows, QRect& area);

class TBmpPicture {
 public:
  struct TUpdate {
    QImage Image;
    // Pixels that may differ from the picture of the previous update: the
    // whole picture after a full load, empty when nothing visible changed.
    QRect Changed;
  };

  // bytes is the decoder's image after a Decode that did change. The picture
  // is exactly what LoadBmpImage(bytes, size, cutShort) gives, and throws as
  // it does; after a throw the next update loads the whole file.
  TUpdate Update(const uint8_t* bytes, size_t size, const TFrameChange& change, bool cutShort = false);
  TUpdate Update(const TDesktopUnZip& decoder) {
    return Update(decoder.Frame().Data(), static_cast<size_t>(decoder.Frame().Size()), decoder.LastChange(),
                  decoder.ImageCutShort());
  }
  // Forgets the picture: the next update loads the whole file.
  void Reset();

 private:
  struct TBuffer {
    QImage Image;
    bool Valid = false;  // Image is the picture as of some update
    TRowSet Stale;       // rows that changed since then
  };
  // Three: one shown, one possibly still waiting to be shown, one to write.
  static constexpr int kBuffers = 3;

  TUpdate LoadWhole(const uint8_t* bytes, size_t size, bool cutShort);
  // A key frame with the last image's headers: every row converted into a
  // buffer we already have. False when that cannot be done.
  bool ConvertWhole(const uint8_t* bytes, size_t size, TUpdate& update);
  int PickBuffer() const;

  std::array<TBuffer, kBuffers> FBuffers;
  int FLatest = -1;               // the buffer of the last update; -1: load whole
  TBmpInfo FInfo;                 // headers of the current image
  std::vector<uint8_t> FHeaders;  // its bytes up to the pixels, as they were
  size_t FFileSize = 0;
  bool FRowsConvertible = false;
};

}  // namespace tvr
