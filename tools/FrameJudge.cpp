/*
 * Decodes frame records one after another and puts into words what is wrong with each. A delta
 * frame changes the image left by the records before it, so one judge must be given a recording's
 * frames in order. Decoder errors come back as text, not as exceptions.
 */
#include "tools/FrameJudge.h"

#include "core/BmpCheck.h"
#include "core/Compress.h"
#include "core/LineZip.h"

namespace tvr::tool {

std::string TFrameJudge::Apply(const TRecord& record) {
  const bool hadImage = FUnZip.Frame().Size() > 0;
  FShown = false;
  try {
    FUnZip.DecodeRecord(record.Header, record.Payload.data(), static_cast<int64_t>(record.Payload.size()));
    // Played as the rules have it (the rest of the picture stays), but named.
    std::string scriptProblem;
    // Looked at after decoding, when LastScript belongs to this record, but reported last: an
    // image that cannot be shown matters more.
    if (record.Header.Kind == rkDeltaFrame && hadImage) {
      const TMemoryStream& script = FUnZip.LastScript();
      scriptProblem = DeltaScriptProblem(script.Data(), script.Size(), FUnZip.Frame().Size());
    }
    if (FUnZip.Frame().Size() == 0) {
      return record.Header.Kind == rkDeltaFrame && !hadImage ? "delta frame with no image before it" : "empty image";
    }
    const std::string refused =
        BmpShowError(FUnZip.Frame().Data(), static_cast<size_t>(FUnZip.Frame().Size()), FUnZip.ImageCutShort());
    if (!refused.empty()) return refused;
    // Set before the remaining returns, whose problems leave a picture that can be shown.
    FShown = true;
    if (record.Header.Kind == rkKeyFrame && FUnZip.ImageCutShort()) {
      return "key frame's compressed data is cut short: " + std::to_string(FUnZip.Frame().Size()) +
             " bytes of image, rows past them shown black";
    }
    if (!scriptProblem.empty()) return scriptProblem;
  } catch (const EDecompressionError& e) {
    return e.what();
  }
  return {};
}

}  // namespace tvr::tool
