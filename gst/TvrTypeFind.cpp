#include "gst/TvrTypeFind.h"

#include "core/LittleEndian.h"
#include "core/TvrFormat.h"
#include "gst/TvrDemux.h"

namespace {

bool KnownKind(int32_t kind) { return kind == tvr::rkKeyFrame || kind == tvr::rkDeltaFrame || kind == tvr::rkVoice; }

// A record header whose kind is ours and whose Size is not negative.
bool RecordHeaderAt(GstTypeFind* find, guint64 offset) {
  const guint8* bytes = gst_type_find_peek(find, gint64(offset), tvr::kRecordHeaderSize);
  return bytes != nullptr && KnownKind(tvr::ReadLESigned32(bytes)) && tvr::ReadLESigned32(bytes + 8) >= 0;
}

// A recording has no file header. As the desktop's MIME rule: a frame record
// first (kind 11 or 12) whose payload starts as a zlib stream (0x78). The
// desktop leaves a recording that starts with voice to its name; a stream has
// no name here, so one is taken when its voice payload is whole GSM blocks
// and another of our records follows. The record after the first makes
// either certain.
void FindTvr(GstTypeFind* find, gpointer) {
  const guint8* head = gst_type_find_peek(find, 0, tvr::kRecordHeaderSize + 1);
  if (head == nullptr) return;
  const auto kind = tvr::ReadLESigned32(head);
  const auto size = tvr::ReadLESigned32(head + 8);
  if (size < 0) return;
  const bool next = RecordHeaderAt(find, tvr::kRecordHeaderSize + guint64(size));
  guint probability = 0;
  if (tvr::IsFrameKind(kind) && head[tvr::kRecordHeaderSize] == 0x78) {
    probability = next ? GST_TYPE_FIND_MAXIMUM : GST_TYPE_FIND_LIKELY;
  } else if (kind == tvr::rkVoice && size > 0 && size % 65 == 0 && next) {
    probability = GST_TYPE_FIND_LIKELY;
  }
  if (probability == 0) return;
  GstCaps* caps = gst_caps_new_empty_simple(kTvrMimeType);
  gst_type_find_suggest(find, probability, caps);
  gst_caps_unref(caps);
}

}  // namespace

gboolean RegisterTvrTypeFind(GstPlugin* plugin) {
  GstCaps* caps = gst_caps_new_empty_simple(kTvrMimeType);
  const gboolean done =
      gst_type_find_register(plugin, kTvrMimeType, GST_RANK_PRIMARY, FindTvr, "tvr", caps, nullptr, nullptr);
  gst_caps_unref(caps);
  return done;
}
