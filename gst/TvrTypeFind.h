#pragma once
// The type finder: names a stream a recording from its first bytes.

#include <gst/gst.h>

gboolean RegisterTvrTypeFind(GstPlugin* plugin);
