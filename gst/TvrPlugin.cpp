// The plugin "tvr": the demuxer and the type finder.
#include <gst/gst.h>

#include "core/Version.h"
#include "gst/TvrDemux.h"
#include "gst/TvrTypeFind.h"

namespace {

gboolean InitPlugin(GstPlugin* plugin) {
  // The && stops at the first failure, so the demuxer is registered only after the type finder has
  // been.
  return RegisterTvrTypeFind(plugin) && gst_element_register(plugin, "tvrdemux", GST_RANK_PRIMARY, GST_TYPE_TVR_DEMUX);
}

}  // namespace

// GST_PLUGIN_DEFINE expands PACKAGE, so it must be defined before the macro is used.
#define PACKAGE "tevrin-player"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, tvr, "Tevrin screen recordings: pictures and voice", InitPlugin,
                  TVR_VERSION, "Proprietary", "Tevrin Player", "https://tevrin.example")
