#pragma once
// Frames as the player shows them, judged the same way by every command: a
// frame is decoded and whatever would keep the display from showing it is
// named, in the display's own words. The picture itself is not made (no Qt):
// the display's loader refuses exactly the images the core's checks refuse.

#include <string>

#include "core/DesktopUnZip.h"
#include "core/RecordWalker.h"

namespace tvr::tool {

class TFrameJudge {
 public:
  // Decodes the frame record; returns what is wrong with it, or an empty
  // string. A frame can be damaged and still shown (a key frame cut short
  // shows the rows it holds).
  std::string Apply(const TRecord& record);
  // The last frame's picture can be shown.
  bool Shown() const { return FShown; }
  // The decoded image, as the last Apply left it, and whether it ends early.
  const TMemoryStream& Image() const { return FUnZip.Frame(); }
  bool CutShort() const { return FUnZip.ImageCutShort(); }

 private:
  TDesktopUnZip FUnZip;
  bool FShown = false;
};

}  // namespace tvr::tool
