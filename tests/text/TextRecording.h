#pragma once
// Recordings of rendered text for the text tests: screens painted with
// QPainter in real fonts (DejaVu Sans Mono, NanumGothicCoding for Korean),
// each held for a while, written by our writer as a key frame and deltas
// as they are shown (only the last picture is kept, so that long ones cost
// no more memory than short ones).

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "core/TvrWriter.h"

namespace tvr::test {

struct TTextItem {
  QString Text;
  int X = 0, Y = 0;  // the baseline's left end
  bool Korean = false;
  double LetterSpacing = 0;  // extra pixels between letters
  // When set, a window: this rectangle filled with WindowGround before the
  // items after it are drawn (its Text is not drawn).
  QRect Window;
  QColor WindowGround;
};

class TTextRecording {
 public:
  TTextRecording(int width, int height, QColor ground, QColor ink);

  // The screen as the items paint it, held for holdMs. A key frame when
  // key (always for the first), a delta frame otherwise.
  void Show(const std::vector<TTextItem>& items, int32_t holdMs, bool key = false);
  // Types text at (x, y) after what the screen shows, a letter every stepMs.
  void Type(const std::vector<TTextItem>& before, const TTextItem& typed, int32_t stepMs);

  int64_t NowMs() const { return FNowMs; }
  const std::vector<uint8_t>& Bytes() const { return FWriter.Bytes(); }
  void Save(const std::string& fileName) const;

 private:
  QImage Paint(const std::vector<TTextItem>& items) const;

  int FWidth, FHeight;
  QColor FGround, FInk;
  TTvrWriter FWriter;
  std::vector<uint8_t> FLast;  // BMP bytes of the last picture shown
  int64_t FNowMs = 0;
};

// A 24-bit bottom-up BMP of a picture.
std::vector<uint8_t> BmpOf(const QImage& image);

}  // namespace tvr::test
