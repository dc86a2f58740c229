/*
 * Frees each owned object through the library's matching call, which takes the pointer's address
 * and nulls just the parameter.
 */
#include "voicedec/LibavPtr.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace tvr {

void TCodecContextFree::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void TFrameFree::operator()(AVFrame* frame) const { av_frame_free(&frame); }
void TPacketFree::operator()(AVPacket* packet) const { av_packet_free(&packet); }

}  // namespace tvr
