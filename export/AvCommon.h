#pragma once
// What the export's FFmpeg code shares: its error codes thrown with
// FFmpeg's own words, and frames owned.

extern "C" {
#include <libavutil/error.h>
#include <libavutil/frame.h>
}

#include <memory>
#include <stdexcept>
#include <string>

namespace tvr {

// Throws std::runtime_error("what: FFmpeg's words") for a negative code.
inline void CheckAv(int code, const std::string& what) {
  if (code >= 0) return;
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  throw std::runtime_error(what + ": " + text);
}

struct TAvFrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using TAvFrameOwner = std::unique_ptr<AVFrame, TAvFrameDeleter>;

}  // namespace tvr
