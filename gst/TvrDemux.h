#pragma once
// tvrdemux: a recording as two raw streams. Its sink pad is activated in pull
// mode on a local file: the recording has no index, and the seek engine that
// gives the exact picture at any moment reads the file by name with handles
// of its own (its checkpoint builder runs beside the walk), so the element
// asks upstream for the file's location and reads it itself.
//
//   video_0: video/x-raw, BGRx, the picture at each moment it changes, at the
//            recorded times (variable frame rate: framerate 0/1)
//   audio_0: audio/x-raw, S16LE, 8000 Hz, mono: the voice

#include <gst/gst.h>

G_BEGIN_DECLS

#define GST_TYPE_TVR_DEMUX (gst_tvr_demux_get_type())
G_DECLARE_FINAL_TYPE(GstTvrDemux, gst_tvr_demux, GST, TVR_DEMUX, GstElement)

G_END_DECLS

// The recording's MIME type, as the desktop files name it.
inline constexpr const char* kTvrMimeType = "video/x-tevrin-recording";
