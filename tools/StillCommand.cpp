// tvrtool still FILE --at TIME OUT: the picture on screen at a moment, as
// the decoded BMP bytes (OUT.bmp, what `frames` writes for that frame) or
// as a PNG picture (OUT.png).

#include <QImage>
#include <QString>
#include <filesystem>
#include <fstream>

#include "core/SeekEngine.h"
#include "core/TimeText.h"
#include "image/BmpImage.h"
#include "tools/Commands.h"
#include "tools/RecordingWalk.h"
#include "tools/SeekArgs.h"

namespace tvr::tool {

int RunStill(const TArgs& args) {
  TArgs rest = args;
  const std::optional<std::string> at = TakeOption(rest, "--at");
  if (!at) throw EUsageError{};
  const int64_t ms = ParseMoment(*at);
  const std::vector<std::string> plain = ParseArgs(rest, 2, {});
  const std::filesystem::path out(plain[1]);
  const std::string extension = out.extension().string();
  if (extension != ".bmp" && extension != ".png") {
    throw EToolError("\"" + out.string() + "\" must end in .bmp or .png");
  }
  TRecordingWalk check(plain[0]);  // refuses what is not a recording
  // One moment: no checkpoints, the nearest key frame is the way there.
  TSeekEngine engine(plain[0], TSeekOptions{.BuildCheckpoints = false});
  const TStill still = engine.PictureAt(ms);
  if (still.Frame == TStill::npos) {
    throw EToolError("no frame has started at " + FormatTimeText(ms) +
                     (engine.FrameCount() > 0 ? " (the first starts at " + FormatTimeText(engine.Frame(0).StartMs) + ")"
                                              : " (the recording has no frames)"));
  }
  if (extension == ".bmp") {
    // The bytes exactly; no picture is an empty file, as `frames` writes it.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(still.Bmp.data()), static_cast<std::streamsize>(still.Bmp.size()));
    file.close();
    if (!file) throw EToolError("cannot write \"" + out.string() + "\"");
    return kExitOk;
  }
  if (still.Bmp.empty()) throw EToolError("there is no picture on screen at " + FormatTimeText(ms));
  const QImage picture = LoadBmpImage(still.Bmp.data(), still.Bmp.size(), still.CutShort);
  if (!picture.save(QString::fromStdString(out.string()), "PNG")) {
    throw EToolError("cannot write \"" + out.string() + "\"");
  }
  return kExitOk;
}

}  // namespace tvr::tool
