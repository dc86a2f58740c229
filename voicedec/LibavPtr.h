#pragma once
// Owners of libavcodec's objects, freed with libavcodec's own calls. The
// structs are only named here, so including this keeps libavcodec's headers
// out of the includer's.

#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace tvr {

struct TCodecContextFree {
  void operator()(AVCodecContext* context) const;
};
struct TFrameFree {
  void operator()(AVFrame* frame) const;
};
struct TPacketFree {
  void operator()(AVPacket* packet) const;
};

using TCodecContextPtr = std::unique_ptr<AVCodecContext, TCodecContextFree>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFree>;

}  // namespace tvr
