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
  // Decodes the frame record; returns why its picture cannot be shown, or
  // an empty string when it can.
  std::string Apply(const TRecord& record);
  // The decoded image, as the last Apply left it.
  const TMemoryStream& Image() const { return FUnZip.Frame(); }

 private:
  TDesktopUnZip FUnZip;
  TBmpPicture FPicture;
};

}  // namespace tvr::tool
