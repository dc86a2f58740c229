#pragma once
// The picture that stands for a recording where there is no time to play it
// (a file manager's thumbnail), found with bounded work whatever the file
// holds:
//   1. the picture on screen a third of the way in, past the blank desktop
//      many recordings open on: the last key frame at or before that moment
//      and the frames after it up to the moment, or, when the work budget
//      runs out first, the picture those frames had reached;
//   2. when that picture is nearly all one colour, the first picture with
//      something in it, looked for from the start within a budget of its own;
//   3. when none is found, the picture of 1, or the last one 2 reached.
// Without Qt: the thumbnail's program loads no image library but PNG's.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/FrameSequence.h"
#include "pixels/BmpPixels.h"

namespace tvr::tool {

// Work is counted in bytes, not time, so a picture is the same on every
// machine and under any load. About half a second of work on a 2020 laptop
// each pass: a frame counts the bytes of its payload, the bytes it wrote into the
// picture (all of them for a key frame) and a charge for reading and
// starting it, which is what thousands of tiny frames cost; every record
// passed counts a little, and judging a picture its samples.
struct TPictureWork {
  static constexpr int64_t kBudget = int64_t(512) << 20;
  static constexpr int64_t kRecordCharge = 64;
  static constexpr int64_t kFrameCharge = 4096;
  static constexpr int64_t kJudgeCharge = 65536;

  static constexpr int64_t Frame(int64_t payloadBytes, int64_t writtenBytes) {
    return kRecordCharge + kFrameCharge + payloadBytes + writtenBytes;
  }
};

struct TRepresentative {
  enum class TWhy {
    AtAThird,      // the picture at a third of the length has content
    FirstContent,  // it had none; the first picture that has
    Uniform,       // no picture looked at has any
  };
  // The frames applied, holding the picture: handed over, not copied.
  std::shared_ptr<const TFrameSequence> Shown;
  // The picture's BMP bytes.
  const std::vector<uint8_t>& Bmp() const { return Shown->Picture(); }
  // From a key frame cut short: rows past the bytes are black.
  bool CutShort() const { return Shown->PictureCutShort(); }
  TWhy Why = TWhy::AtAThird;
  int64_t MomentMs = 0;  // a third of the length
  // The budget ran out on the way to the moment: the picture is the one
  // reached by then.
  bool BudgetSpent = false;
  size_t FramesApplied = 0;  // on the way to the moment, its key frame included
};

// Throws EToolError when the file is no recording or shows no picture at all.
TRepresentative RepresentativePicture(const std::string& fileName);

// Nearly all one colour: a blank screen, or one with a stray pixel or two.
bool IsNearlyUniform(const TBmpPixels& picture);

}  // namespace tvr::tool
