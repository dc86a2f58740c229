#pragma once
// Recordings of rendered text for the text tests: screens painted with
// QPainter in real fonts (DejaVu Sans Mono, NanumGothicCoding for Korean),
// each held for a while, written by our writer as a key frame and deltas.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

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
  const std::vector<uint8_t>& Bytes() const;
  void Save(const std::string& fileName) const;

 private:
  QImage Paint(const std::vector<TTextItem>& items) const;

  int FWidth, FHeight;
  QColor FGround, FInk;
  std::vector<std::vector<uint8_t>> FFrames;  // BMP bytes
  std::vector<int32_t> FHolds;
  std::vector<bool> FKeys;
  int64_t FNowMs = 0;
  mutable std::vector<uint8_t> FBytes;
};

// A 24-bit bottom-up BMP of a picture.
std::vector<uint8_t> BmpOf(const QImage& image);

}  // namespace tvr::test
