// tvrtool check FILE: decodes everything the player would, writes nothing,
// and says whether the recording is intact.

#include <iostream>
#include <vector>

#include "image/BmpImage.h"
#include "image/BmpPicture.h"
#include "core/Compress.h"
#include "core/DesktopUnZip.h"
#include "tools/Commands.h"
#include "tools/RecordingWalk.h"
#include "tools/VoiceBlockCheck.h"

namespace tvr::tool {
namespace {

// A frame as the display gets it: decoded, then the picture brought up to
// date the way the player does it (only the rows a delta changed).
std::string CheckFrame(TDesktopUnZip& unzip, TBmpPicture& picture, const TRecord& record) {
  const bool hadImage = unzip.Frame().Size() > 0;
  try {
    unzip.DecodePayload(record.Header.Kind, record.Payload.data(), static_cast<int64_t>(record.Payload.size()));
    if (unzip.Frame().Size() == 0) {
      return record.Header.Kind == rkDeltaFrame && !hadImage ? "delta frame with no image before it" : "empty image";
    }
    picture.Update(unzip);
  } catch (const EDecompressionError& e) {
    picture.Reset();
    return e.what();
  } catch (const EBmpError& e) {
    picture.Reset();
    return e.what();
  }
  return {};
}

}  // namespace

int RunCheck(const TArgs& args) {
  TRecordingWalk walk(ParseArgs(args, 1, {})[0]);
  TDesktopUnZip unzip;
  TBmpPicture picture;
  TRecord record;
  int64_t frames = 0, voice = 0;
  std::vector<TProblem> problems;
  while (walk.Next(record)) {
    const int32_t kind = record.Header.Kind;
    std::string why;
    if (IsFrameKind(kind)) {
      ++frames;
      why = CheckFrame(unzip, picture, record);
      if (!why.empty()) why = "frame " + std::to_string(frames) + ": " + why;
    } else if (kind == rkVoice) {
      ++voice;
      why = CheckVoiceBlock(record.Payload);
      if (!why.empty()) why = "voice record " + std::to_string(voice) + ": " + why;
    } else {
      why = "record of unknown kind " + std::to_string(kind);
    }
    if (!why.empty()) problems.push_back({record.Offset, why});
  }
  if (walk.Fault()) problems.push_back(*walk.Fault());

  auto count = [](int64_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); };
  const std::string counts = count(frames, "frame") + ", " + count(voice, "voice record");
  if (problems.empty()) {
    std::cout << "intact: " << counts << '\n';
    return kExitOk;
  }
  std::cout << "damaged: " << count(int64_t(problems.size()), "problem") << " (" << counts << ")\n";
  for (const TProblem& p : problems) std::cout << "problem at byte " << p.Offset << ": " << p.Text << '\n';
  return kExitDamaged;
}

}  // namespace tvr::tool
