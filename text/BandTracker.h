#pragma once
// Bands of the screen (runs of rows holding text, between rows of bare
// ground, as wide as the ground around them reaches) followed over the
// recording, so each is read once, in the state it settled in. A band is
// found around each changed area and judged within the columns of the
// window it lies in, so a clock ticking beside a terminal, or text in
// another window on the same rows, neither joins it nor keeps it from
// settling. A band whose content only moves (a scrolling terminal) keeps
// its state; one that changes within a moment of its last change is still
// being typed; one that changes after holding a while, is wiped or
// overwritten, or is still there at the end is handed on for reading in the
// state it held longest since it was last handed on.

#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <vector>

namespace tvr::text {

struct TSettledBand {
  QImage Grey;  // the band's pixels as they were
  int Top = 0;  // where they stood on the picture then
  int Left = 0;
  int64_t StartMs = 0;
  int64_t EndMs = 0;
};

class TBandTracker {
 public:
  using TSink = std::function<void(const TSettledBand&)>;
  explicit TBandTracker(TSink sink) : FSink(std::move(sink)) {}

  // A state held at least this long has settled: its next change hands it on.
  static constexpr int64_t kSettleMs = 1000;
  // Taller runs of ink rows are cut, so no one crop is a whole screen.
  static constexpr int kMaxBandRows = 160;

  // grey: the whole picture now, 8-bit grey; changed: the areas that differ
  // from the picture before; nowMs: when this picture was shown.
  void Change(const QImage& grey, const std::vector<QRect>& changed, int64_t nowMs);
  // The recording ends at endMs: every band is handed on.
  void Finish(int64_t endMs);
  // A picture of another size: every band is handed on and forgotten.
  void Clear(int64_t nowMs) { Finish(nowMs); }
  // The earliest start a band handed on from now on can have, at nowMs.
  int64_t EarliestStart(int64_t nowMs) const;

 private:
  struct TLine {
    QRect Box;               // on the picture now: the window's columns, the line's rows
    int64_t StateStart = 0;  // since when its pixels are as they are
    QImage Current;
    uint64_t Hash = 0;
  };

  std::vector<QRect> Blocks(const QImage& grey, const std::vector<QRect>& changed) const;
  void HandOn(const TLine& line, int64_t nowMs);

  TSink FSink;
  std::vector<TLine> FLines;  // disjoint, by top
  int FPitch = 0;             // the row pitch of the text seen last, 0 when none
};

// The areas where two pictures' rows differ: runs of differing pixels
// closer than gap columns are one, and rows whose runs overlap (within gap)
// are one area. rows: the rows of now and old, bytesPerPixel wide.
class TChangeAreas {
 public:
  explicit TChangeAreas(int gap) : FGap(gap) {}
  // Row y's differing columns, from left to right.
  void AddRow(int y, int left, int right);
  std::vector<QRect> Take();

 private:
  int FGap;
  std::vector<QRect> FAreas;
};

}  // namespace tvr::text
