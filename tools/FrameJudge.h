#pragma once
// Frames as the player shows them, judged the same way by every command: a
// frame is decoded, the picture brought up to date as the display does it,
// and whatever keeps it from being shown is named.

#include <string>

#include "core/DesktopUnZip.h"
#include "core/RecordWalker.h"
#include "image/BmpPicture.h"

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
  TBmpPicture FPicture;
  bool FShown = false;
};

}  // namespace tvr::tool
