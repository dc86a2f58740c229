// tvrtool still FILE --at TIME OUT [--force]: the picture on screen at a moment, as
// the decoded BMP bytes (OUT.bmp, what `frames` writes for that frame) or
// as a PNG picture (OUT.png; also what "-", a pipe or a device gets).

#include <QBuffer>
#include <QImage>
#include <filesystem>

#include "core/SeekEngine.h"
#include "core/TimeText.h"
#include "image/BmpImage.h"
#include "tools/Commands.h"
#include "tools/OutputFile.h"
#include "tools/RecordingWalk.h"
#include "tools/SeekArgs.h"

namespace tvr::tool {

int RunStill(const TArgs& args) {
  TArgs rest = args;
  const std::optional<std::string> at = TakeOption(rest, "--at");
  if (!at) throw EUsageError{};
  const int64_t ms = ParseMoment(*at);
  bool force = false, yes = false;
  const std::vector<std::string> plain = ParseArgs(rest, 2, {{"--force", &force}, {"-y", &yes}});
  const std::string& input = plain[0];
  const std::string& out = plain[1];
  const std::string extension = std::filesystem::path(out).extension().string();
  const TOutputRules rules{.Inputs = {input}, .Overwrite = force || yes, .MayStream = true};
  const bool stream = CheckOutputTarget(out, rules) == TOutputWay::Stream;
  if (!stream && extension != ".bmp" && extension != ".png") {
    throw EToolError(QuotedName(out) + " must end in .bmp or .png");
  }
  TRecordingWalk check(input);  // refuses what is not a recording
  // Opened before the work: a pipe nobody reads is refused at once.
  TOutputFile file(out, rules);
  // One moment: no checkpoints, the nearest key frame is the way there, and
  // the picture is handed over rather than copied (no later seek needs it).
  TSeekEngine engine(input, TSeekOptions{.BuildCheckpoints = false, .KeepPictureBytes = 0});
  const TStill still = engine.PictureAt(ms);
  if (still.Frame == TStill::npos) {
    throw EToolError(QuotedName(input) + ": no frame has started at " + FormatTimeText(ms) +
                     (engine.FrameCount() > 0 ? " (the first starts at " + FormatTimeText(engine.Frame(0).StartMs) + ")"
                                              : " (the recording has no frames)"));
  }
  if (still.Bmp.empty()) {
    const TFrameEntry& frame = engine.Frame(still.Frame);
    throw EToolError(QuotedName(input) + " shows no picture at " + FormatTimeText(ms) + ": frame " +
                     std::to_string(still.Frame + 1) + " (record at byte " + std::to_string(frame.Offset) +
                     ") and those before it back to a key frame cannot be decoded (`tvrtool check` names why)");
  }
  if (extension == ".bmp") {
    file.Write(still.Bmp.data(), still.Bmp.size());  // the bytes exactly
  } else {
    const QImage picture = LoadBmpImage(still.Bmp.data(), still.Bmp.size(), still.CutShort);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (picture.isNull() || !picture.save(&buffer, "PNG")) {
      throw EToolError(QuotedName(input) + ": the picture at " + FormatTimeText(ms) + " cannot be made a PNG");
    }
    file.Write(bytes.constData(), size_t(bytes.size()));
  }
  file.Commit();
  return kExitOk;
}

}  // namespace tvr::tool
