/*
 * Turns a recording file into a video and a voice stream for GStreamer, driven by a task on the
 * sink pad. Every turn of Loop runs one Step, which opens the source on the first turn, carries
 * out a pending seek, sends a pending segment, then takes one step from the source and pushes the
 * picture or the voice it yields. A seek comes on another thread: it stops the task, writes the
 * new segment and the pending flags under the sink pad's stream lock, and starts the task again to
 * act on them. Queries read just the two atomics, so they never wait for the task.
 */
#include "gst/TvrDemux.h"

#include <gst/audio/audio.h>
#include <gst/base/gstflowcombiner.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "gst/PictureBuffers.h"
#include "gst/RecordingSource.h"
#include "gst/VoiceModuleLoad.h"
#include "pixels/BmpPixels.h"

GST_DEBUG_CATEGORY_STATIC(tvr_demux_debug);
#define GST_CAT_DEFAULT tvr_demux_debug

namespace {

// Damage is told as warnings, the first of them only: a recording of
// thousands of damaged frames must not flood the bus.
constexpr int kMostWarnings = 20;

// The element's C++ state, made in place in the instance (GObject allocates
// it) and destroyed in finalize.
struct TDemuxState {
  // The streaming task's, under the sink pad's stream lock (a seek takes that
  // lock once the task has paused).
  std::unique_ptr<tvr::TRecordingSource> Source;
  // What is to be played. HandleSeek moves its position to the seek's target, and Step reads that
  // as the place to send Source to.
  GstSegment Segment{};
  bool SeekPending = false;    // Source goes to Segment.position first
  bool SegmentPending = true;  // the src pads get Segment before their next buffer
  // The seqnum of the seek that made Segment, put on the segment and EOS events so the application
  // can match them to its seek; 0 before any seek.
  guint32 SegmentSeqnum = 0;
  bool Discont = true;
  int Warnings = 0;
  int Width = 0, Height = 0;  // of the video caps sent; 0: none yet
  // The layout of the caps sent last; PushPicture takes the row stride from it.
  GstVideoInfo Video{};
  tvr::TPictureBuffers Pictures;
  // The end of what the audio pad has been given (samples or a gap): the
  // voice is sparse, and a sink waiting for voice that comes seconds later
  // would hold back the pictures queued before it (no preroll in a player).
  GstClockTime AudioEnd = 0;
  // Joins the flow results of both src pads into one, so a single unlinked pad does not stop the
  // task. Made in init and freed in Finalize, it outlives the pads that Reset takes out of it.
  GstFlowCombiner* Flows = nullptr;
  // Owned by the element once added; a seek reaches them through the
  // element's list of pads.
  GstPad* VideoPad = nullptr;
  GstPad* AudioPad = nullptr;

  // Any thread: the queries read them.
  std::atomic<int64_t> DurationMs{-1};
  // The latest start time pushed since the start or the last seek; Push raises it, and HandleSeek
  // and Reset set it outright.
  std::atomic<uint64_t> PositionNs{0};
};

}  // namespace

// Parent must stay the first member: GObject casts between the instance and its parent type by
// address.
struct _GstTvrDemux {
  GstElement Parent;
  GstPad* SinkPad;
  TDemuxState State;  // constructed in init, destroyed in finalize
};

// Declares the two init functions defined at the end of the file and the
// gst_tvr_demux_parent_class pointer, through which ChangeState and Finalize chain up.
G_DEFINE_TYPE(GstTvrDemux, gst_tvr_demux, GST_TYPE_ELEMENT)

namespace {

GstStaticPadTemplate SinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-tevrin-recording"));
// A framerate of 0/1 means a variable one: a picture lasts until the screen changes, and its
// buffer carries the duration.
GstStaticPadTemplate VideoTemplate = GST_STATIC_PAD_TEMPLATE(
    "video_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
    GST_STATIC_CAPS(
        "video/x-raw, format=(string)BGRx, width=(int)[1, MAX], height=(int)[1, MAX], framerate=(fraction)0/1"));
GstStaticPadTemplate AudioTemplate =
    GST_STATIC_PAD_TEMPLATE("audio_%u", GST_PAD_SRC, GST_PAD_SOMETIMES,
                            GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, layout=(string)interleaved, "
                                            "rate=(int)8000, channels=(int)1"));

// The cast is to an unsigned type, so ms must not be negative. 1500 ms gives 1,500,000,000 ns.
GstClockTime MsToTime(int64_t ms) { return GstClockTime(ms) * GST_MSECOND; }
// The scaling keeps its product wider than 64 bits, so long recordings do not overflow. One sample
// is 125,000 ns exactly; 12,000 samples are 1.5 s.
GstClockTime SamplesToTime(int64_t samples) {
  return gst_util_uint64_scale(guint64(samples), GST_SECOND, tvr::TRecordingSource::kSampleRate);
}

void Warn(GstTvrDemux* self, const std::string& text) {
  TDemuxState& state = self->State;
  if (state.Warnings > kMostWarnings) return;
  // Calls 1 to 20 post their text. The 21st finds the count at 20, posts this last notice and
  // leaves 21, after which the test above ends the call.
  if (state.Warnings++ == kMostWarnings) {
    GST_ELEMENT_WARNING(self, STREAM, DECODE, ("further damage is not told"), (nullptr));
    return;
  }
  // The text goes in as an argument, since a percent sign in it would be read as a format
  // otherwise.
  GST_ELEMENT_WARNING(self, STREAM, DECODE, ("%s", text.c_str()), (nullptr));
}

// Takes over the caller's reference to event: a push uses one up, so a pad gets a reference of its
// own and the caller's is dropped at the end. For the streaming task, which alone may read the pad
// fields here.
void PushToSrcPads(GstTvrDemux* self, GstEvent* event) {
  TDemuxState& state = self->State;
  // The video pad's caps come with the first picture, and a segment must not
  // go before them: it follows the caps then (SetVideoSize).
  const bool videoReady = state.Width > 0 || GST_EVENT_TYPE(event) != GST_EVENT_SEGMENT;
  for (GstPad* pad : {videoReady ? state.VideoPad : nullptr, state.AudioPad}) {
    if (pad != nullptr) gst_pad_push_event(pad, gst_event_ref(event));
  }
  gst_event_unref(event);
}

// A flush from a seek, on the application's thread: to the pads the element
// has, through its own lock (the task may be adding them).
void PushFlush(GstTvrDemux* self, GstEvent* event) {
  // Returning TRUE keeps the iteration going to the next pad, whether or not this one took the
  // event.
  gst_element_foreach_src_pad(
      GST_ELEMENT(self),
      [](GstElement*, GstPad* pad, gpointer data) -> gboolean {
        gst_pad_push_event(pad, gst_event_ref(static_cast<GstEvent*>(data)));
        return TRUE;
      },
      event);
  gst_event_unref(event);
}

// --- queries and seeks on the src pads (any thread) ---

gboolean SrcQuery(GstPad* pad, GstObject* parent, GstQuery* query) {
  auto* self = GST_TVR_DEMUX(parent);
  // Still -1 until Open has run, so duration and seeking queries are refused rather than answered
  // with a wrong length.
  const int64_t durationMs = self->State.DurationMs.load();
  switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_DURATION: {
      GstFormat format;
      gst_query_parse_duration(query, &format, nullptr);
      if (format != GST_FORMAT_TIME || durationMs < 0) return FALSE;
      gst_query_set_duration(query, GST_FORMAT_TIME, gint64(MsToTime(durationMs)));
      return TRUE;
    }
    case GST_QUERY_POSITION: {
      GstFormat format;
      gst_query_parse_position(query, &format, nullptr);
      if (format != GST_FORMAT_TIME) return FALSE;
      gst_query_set_position(query, GST_FORMAT_TIME, gint64(self->State.PositionNs.load()));
      return TRUE;
    }
    case GST_QUERY_SEEKING: {
      GstFormat format;
      gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
      if (format != GST_FORMAT_TIME || durationMs < 0) return FALSE;
      gst_query_set_seeking(query, GST_FORMAT_TIME, TRUE, 0, gint64(MsToTime(durationMs)));
      return TRUE;
    }
    default:
      return gst_pad_query_default(pad, parent, query);
  }
}

// Declared ahead because HandleSeek starts the task with it.
void Loop(GstPad* sinkPad);

// Every seek is exact: the picture shown from the new position is the
// picture at that moment, whatever the seek's flags ask.
gboolean HandleSeek(GstTvrDemux* self, GstEvent* event) {
  gdouble rate;
  GstFormat format;
  GstSeekFlags flags;
  GstSeekType startType, stopType;
  gint64 start, stop;
  gst_event_parse_seek(event, &rate, &format, &flags, &startType, &start, &stopType, &stop);
  if (format != GST_FORMAT_TIME || rate <= 0) return FALSE;            // no reverse playback
  if (GST_PAD_MODE(self->SinkPad) != GST_PAD_MODE_PULL) return FALSE;  // not started, or pushed to
  const guint32 seqnum = gst_event_get_seqnum(event);
  const bool flush = (flags & GST_SEEK_FLAG_FLUSH) != 0;
  TDemuxState& state = self->State;

  // The flush start has to go out before the stream lock is asked for: the task may be blocked in
  // a push downstream while holding that lock, and the flush is what makes the push return.
  // Without a flush the task is told to pause after its current turn, and what it has pushed plays
  // on.
  if (flush) {
    GstEvent* flushStart = gst_event_new_flush_start();
    gst_event_set_seqnum(flushStart, seqnum);
    PushFlush(self, flushStart);
  } else {
    gst_pad_pause_task(self->SinkPad);
  }
  // Waits for the running turn of Loop to end. From here to the unlock the streaming task's state
  // belongs to this thread.
  GST_PAD_STREAM_LOCK(self->SinkPad);
  if (flush) {
    // Sent with the lock held, so no buffer can go out before downstream accepts data again. TRUE
    // starts the running time afresh.
    GstEvent* flushStop = gst_event_new_flush_stop(TRUE);
    gst_event_set_seqnum(flushStop, seqnum);
    PushFlush(self, flushStop);
    // The pads' last results may be FLUSHING from the interrupted push; kept, they would stop the
    // task again on its next push.
    if (state.Flows != nullptr) gst_flow_combiner_reset(state.Flows);
  }
  gboolean update;
  gst_segment_do_seek(&state.Segment, rate, format, flags, startType, start, stopType, stop, &update);
  state.Segment.time = state.Segment.start;  // the stream time is the recording's time
  // The source is not touched here: Step moves it on the streaming task, where an exception from
  // reading the file is caught by Loop.
  state.SeekPending = true;
  state.SegmentPending = true;
  state.SegmentSeqnum = seqnum;
  state.Discont = true;
  // Set at once, so a position query answers with the target before the first buffer arrives. A
  // backward seek needs this, as Push can raise the position but not lower it.
  state.PositionNs = state.Segment.position;
  // The next gap starts at the target. After a seek to 60 s with the next picture at 65 s, the
  // audio pad is told of 5 s of silence, not 65.
  state.AudioEnd = state.Segment.position;
  // Also wakes a task that paused itself at the end of the stream, so seeking back after EOS plays
  // again.
  gst_pad_start_task(self->SinkPad, reinterpret_cast<GstTaskFunction>(Loop), self->SinkPad, nullptr);
  GST_PAD_STREAM_UNLOCK(self->SinkPad);
  return TRUE;
}

gboolean SrcEvent(GstPad* pad, GstObject* parent, GstEvent* event) {
  auto* self = GST_TVR_DEMUX(parent);
  if (GST_EVENT_TYPE(event) == GST_EVENT_SEEK) {
    const gboolean done = HandleSeek(self, event);
    // An event function owns its event. HandleSeek just reads it, so it is released here; the
    // default handler below takes over the others.
    gst_event_unref(event);
    return done;
  }
  return gst_pad_event_default(pad, parent, event);
}

// --- the streaming task (the sink pad's stream lock held) ---

GstPad* AddSrcPad(GstTvrDemux* self, GstStaticPadTemplate* templ, const char* name, guint groupId) {
  // The order matters: an inactive pad refuses events, stream-start must be the first event on a
  // pad, and the pad joins the element last, so whatever links to it on pad-added finds it ready.
  // The element owns the pad afterwards; the pointer returned is borrowed.
  GstPad* pad = gst_pad_new_from_static_template(templ, name);
  gst_pad_set_query_function(pad, SrcQuery);
  gst_pad_set_event_function(pad, SrcEvent);
  gst_pad_use_fixed_caps(pad);
  gst_pad_set_active(pad, TRUE);
  gchar* streamId = gst_pad_create_stream_id(pad, GST_ELEMENT(self), name);
  GstEvent* streamStart = gst_event_new_stream_start(streamId);
  g_free(streamId);
  // Both pads get the same group id, which tells downstream that their streams play together.
  gst_event_set_group_id(streamStart, groupId);
  gst_pad_push_event(pad, streamStart);
  gst_flow_combiner_add_pad(self->State.Flows, pad);
  gst_element_add_pad(GST_ELEMENT(self), pad);
  return pad;
}

// The file upstream reads: the recording is read by name (see TvrDemux.h).
std::string UpstreamFile(GstTvrDemux* self) {
  std::string fileName;
  GstQuery* query = gst_query_new_uri();
  if (gst_pad_peer_query(self->SinkPad, query)) {
    gchar* uri = nullptr;
    gst_query_parse_uri(query, &uri);
    if (uri != nullptr) {
      if (gchar* name = g_filename_from_uri(uri, nullptr, nullptr)) {
        fileName = name;
        g_free(name);
      }
      g_free(uri);
    }
  }
  gst_query_unref(query);
  return fileName;
}

// Runs on the first step, in the streaming task, so indexing a long file does not block the thread
// that changes the element's state. On false the error has already been posted.
bool Open(GstTvrDemux* self) {
  TDemuxState& state = self->State;
  const std::string fileName = UpstreamFile(self);
  if (fileName.empty()) {
    GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("tvrdemux reads recordings from local files only"),
                      ("upstream names no file:// location"));
    return false;
  }
  try {
    state.Source = std::make_unique<tvr::TRecordingSource>(fileName, tvr::LoadedGsmDecoderMaker());
  } catch (const std::exception& e) {
    GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", e.what()), (nullptr));
    return false;
  }
  state.DurationMs = state.Source->DurationMs();
  // Set before Step sends the first segment, which carries it downstream.
  state.Segment.duration = MsToTime(state.Source->DurationMs());
  const guint groupId = gst_util_group_id_next();
  if (state.Source->HasPictures()) state.VideoPad = AddSrcPad(self, &VideoTemplate, "video_0", groupId);
  if (state.Source->HasVoice()) {
    state.AudioPad = AddSrcPad(self, &AudioTemplate, "audio_0", groupId);
    GstAudioInfo info;
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16LE, tvr::TRecordingSource::kSampleRate, 1, nullptr);
    GstCaps* caps = gst_audio_info_to_caps(&info);
    // The voice format is fixed, so its caps can go out now; those of the video wait for the size
    // of the first picture.
    gst_pad_push_event(state.AudioPad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
  }
  // Lets an application or an autoplugger stop waiting for further streams and finish its links.
  gst_element_no_more_pads(GST_ELEMENT(self));
  if (state.VideoPad == nullptr && state.AudioPad == nullptr) {
    GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("the recording holds no pictures and no voice"), (nullptr));
    return false;
  }
  const std::string problem = state.Source->IndexProblem();
  // A warning and not an error: the records before the damaged one are indexed and still play.
  if (!problem.empty()) Warn(self, "the recording ends in a damaged record: " + problem);
  return true;
}

// Caps for pictures of this size, when it is new.
bool SetVideoSize(GstTvrDemux* self, int width, int height) {
  TDemuxState& state = self->State;
  if (width == state.Width && height == state.Height) return true;
  // Buffers of the old size have rows of another length or number and cannot be updated to the new
  // picture.
  state.Pictures.Clear();
  gst_video_info_set_format(&state.Video, GST_VIDEO_FORMAT_BGRx, guint(width), guint(height));
  GST_VIDEO_INFO_FPS_N(&state.Video) = 0;
  GST_VIDEO_INFO_FPS_D(&state.Video) = 1;
  GstCaps* caps = gst_video_info_to_caps(&state.Video);
  const bool sent = gst_pad_push_event(state.VideoPad, gst_event_new_caps(caps));
  // Width is still 0 for the first picture alone, when PushToSrcPads has held the segment back
  // from this pad. It goes out here, after the caps and before the first buffer; hence Width is
  // updated further down.
  if (state.Width == 0) {
    GstEvent* segment = gst_event_new_segment(&state.Segment);
    if (state.SegmentSeqnum != 0) gst_event_set_seqnum(segment, state.SegmentSeqnum);
    gst_pad_push_event(state.VideoPad, segment);
  }
  gst_caps_unref(caps);
  state.Width = width;
  state.Height = height;
  return sent;
}

void SendSegment(GstTvrDemux* self) {
  TDemuxState& state = self->State;
  GstEvent* segment = gst_event_new_segment(&state.Segment);
  if (state.SegmentSeqnum != 0) gst_event_set_seqnum(segment, state.SegmentSeqnum);
  PushToSrcPads(self, segment);
  // Cleared even if the video pad was left out: SetVideoSize sends that pad the segment as it
  // stands when the first caps go.
  state.SegmentPending = false;
}

GstFlowReturn Push(GstTvrDemux* self, GstPad* pad, GstBuffer* buffer) {
  TDemuxState& state = self->State;
  // Read before the push, which takes the buffer away.
  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  // Voice and pictures come in file order, so their times can step back between pads: after a
  // picture at 5.0 s, voice at 4.2 s leaves the position at 5.0 s.
  if (pts > state.PositionNs.load()) state.PositionNs = pts;
  const GstFlowReturn ret = gst_pad_push(pad, buffer);
  // NOT_LINKED or EOS from one pad counts as OK while the other still takes data; an error or
  // FLUSHING is passed on at once.
  return gst_flow_combiner_update_pad_flow(state.Flows, pad, ret);
}

// No voice until the picture's start: said as a gap, so the audio side
// goes on (and prerolls) while the pictures flow. Voice that follows plays
// from the picture's start or later.
void AudioGapUntil(TDemuxState& state, GstClockTime time) {
  // Times are unsigned, so this test also keeps the subtraction below from wrapping when voice
  // already reaches past the picture. With AudioEnd at 2 s and a picture at 5 s, the gap starts at
  // 2 s and lasts 3 s.
  if (state.AudioPad == nullptr || time <= state.AudioEnd) return;
  gst_pad_push_event(state.AudioPad, gst_event_new_gap(state.AudioEnd, time - state.AudioEnd));
  state.AudioEnd = time;
}

GstFlowReturn PushPicture(GstTvrDemux* self) {
  TDemuxState& state = self->State;
  const tvr::TRecordingSource& source = *state.Source;
  AudioGapUntil(state, MsToTime(source.PictureStartMs()));
  // The source keeps a picture's end at or after its start, so the duration cannot go negative; it
  // can be 0.
  const tvr::TPictureBuffers::TStamp stamp{.Pts = MsToTime(source.PictureStartMs()),
                                           .Duration = MsToTime(source.PictureEndMs() - source.PictureStartMs()),
                                           .Discont = state.Discont};
  GstBuffer* buffer = nullptr;
  if (source.PictureSame()) {
    // The picture handed on last stays on screen, shown again at this time.
    buffer = state.Pictures.Again(stamp);
    // With Width at 0 no picture has been sent yet, so there is nothing to repeat and the walk
    // goes on. Once one has been sent, null is a failure and stops the task.
    if (buffer == nullptr) return state.Width > 0 ? GST_FLOW_ERROR : GST_FLOW_OK;
  } else {
    const std::span<const uint8_t> bmp = source.Picture();
    // Reads the source's own bytes, which are good until its next step, so the conversion has to
    // be done within this call.
    const tvr::TBmpPixels pixels(bmp.data(), bmp.size(), source.PictureCutShort());
    // Must come before Pictures.Next: it drops buffers of another size and sets the stride passed
    // there.
    if (!SetVideoSize(self, pixels.Width(), pixels.Height())) return GST_FLOW_NOT_NEGOTIATED;
    buffer = state.Pictures.Next(pixels, source.PictureChange(), size_t(GST_VIDEO_INFO_PLANE_STRIDE(&state.Video, 0)),
                                 stamp);
    if (buffer == nullptr) return GST_FLOW_ERROR;
  }
  return Push(self, state.VideoPad, buffer);
}

GstFlowReturn PushVoice(GstTvrDemux* self) {
  TDemuxState& state = self->State;
  const tvr::TRecordingSource& source = *state.Source;
  const std::vector<int16_t>& samples = source.Samples();
  // A copy, because the source fills the same vector again for its next slice.
  GstBuffer* buffer = gst_buffer_new_memdup(samples.data(), samples.size() * sizeof(int16_t));
  const GstClockTime start = SamplesToTime(source.VoiceSample());
  GST_BUFFER_PTS(buffer) = start;
  // Taken as end less start, so one buffer ends exactly where the next begins. 16,000 samples from
  // sample 8,000 start at 1 s, last 2 s and have offsets 8,000 to 24,000.
  GST_BUFFER_DURATION(buffer) = SamplesToTime(source.VoiceSample() + int64_t(samples.size())) - start;
  GST_BUFFER_OFFSET(buffer) = guint64(source.VoiceSample());
  GST_BUFFER_OFFSET_END(buffer) = guint64(source.VoiceSample()) + samples.size();
  // A gap may already have been told beyond this buffer's end; the maximum keeps that mark from
  // moving back.
  state.AudioEnd = std::max(state.AudioEnd, start + GST_BUFFER_DURATION(buffer));
  if (state.Discont) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
  return Push(self, state.AudioPad, buffer);
}

// The stop time itself is outside the segment, so a buffer starting exactly there is past it.
// Without a stop nothing is.
bool PastStop(const TDemuxState& state, GstClockTime time) {
  return GST_CLOCK_TIME_IS_VALID(state.Segment.stop) && time >= state.Segment.stop;
}

GstFlowReturn Step(GstTvrDemux* self) {
  TDemuxState& state = self->State;
  if (!state.Source && !Open(self)) return GST_FLOW_ERROR;
  tvr::TRecordingSource& source = *state.Source;
  // Voice nothing is linked to is not decoded (gst-launch's filesrc !
  // tvrdemux ! fakesink links the pictures only): its decoder is not even
  // loaded.
  source.SetVoiceWanted(state.AudioPad != nullptr && gst_pad_is_linked(state.AudioPad));
  // Comes after SetVoiceWanted, because SeekTo prepares a decoder at the new place just when voice
  // is wanted.
  if (state.SeekPending) {
    // Rounds down to the source's milliseconds: 1,234,567,890 ns seeks to 1234 ms.
    source.SeekTo(int64_t(state.Segment.position / GST_MSECOND));
    state.SeekPending = false;
  }
  // After Open, since the pads must exist to receive it, and before the source's step, since a
  // segment has to precede the buffers it describes.
  if (state.SegmentPending) SendSegment(self);
  switch (source.Next()) {
    case tvr::TRecordingSource::TStep::Picture:
      if (PastStop(state, MsToTime(source.PictureStartMs()))) return GST_FLOW_EOS;
      if (state.VideoPad == nullptr) return GST_FLOW_OK;
      return PushPicture(self);
    case tvr::TRecordingSource::TStep::Voice:
      if (PastStop(state, SamplesToTime(source.VoiceSample()))) return GST_FLOW_EOS;
      // The source starts a voice record just when voice is wanted, which takes an audio pad, so
      // the pad is not null here.
      return PushVoice(self);
    case tvr::TRecordingSource::TStep::Damage:
      Warn(self, source.Damage());
      // Nothing is pushed; OK lets the next turn carry on after the damaged record.
      return GST_FLOW_OK;
    case tvr::TRecordingSource::TStep::End:
      return GST_FLOW_EOS;
  }
  return GST_FLOW_ERROR;
}

void Loop(GstPad* sinkPad) {
  auto* self = GST_TVR_DEMUX(GST_PAD_PARENT(sinkPad));
  TDemuxState& state = self->State;
  GstFlowReturn ret;
  // GStreamer's C code calls this function, and an exception must not travel through it. Opening
  // handles its own; this catches those of seeking and reading.
  try {
    ret = Step(self);
    if (ret == GST_FLOW_OK) state.Discont = false;
  } catch (const std::exception& e) {
    GST_ELEMENT_ERROR(self, STREAM, DEMUX, ("%s", e.what()), (nullptr));
    ret = GST_FLOW_ERROR;
  }
  if (ret == GST_FLOW_OK) return;

  GST_DEBUG_OBJECT(self, "pausing: %s", gst_flow_get_name(ret));
  // Without the pause the task would call Loop again straight away. The thread stays, ready for a
  // seek to start it.
  gst_pad_pause_task(sinkPad);
  // A flushing seek or a shutdown is under way; an EOS now would end a stream that is about to go
  // on.
  if (ret == GST_FLOW_FLUSHING) return;
  // A segment seek asks for segment-done in place of EOS, so the application can queue the next
  // seek without a break, as for looping. With no stop set, the recording's length is reported.
  if (ret == GST_FLOW_EOS && (state.Segment.flags & GST_SEGMENT_FLAG_SEGMENT) != 0) {
    const gint64 stop = GST_CLOCK_TIME_IS_VALID(state.Segment.stop) ? gint64(state.Segment.stop)
                                                                    : gint64(MsToTime(state.DurationMs.load()));
    gst_element_post_message(GST_ELEMENT(self), gst_message_new_segment_done(GST_OBJECT(self), GST_FORMAT_TIME, stop));
    PushToSrcPads(self, gst_event_new_segment_done(GST_FORMAT_TIME, stop));
    return;
  }
  if (ret != GST_FLOW_EOS) GST_ELEMENT_FLOW_ERROR(self, ret);
  // An exception in SeekTo, for one, leaves the segment unsent, and EOS must not come before it.
  if (state.SegmentPending && state.Source) SendSegment(self);
  GstEvent* eos = gst_event_new_eos();
  if (state.SegmentSeqnum != 0) gst_event_set_seqnum(eos, state.SegmentSeqnum);
  // Sent after errors too, so that sinks finish and do not wait for data that will not come.
  PushToSrcPads(self, eos);
}

// --- the sink pad ---

gboolean SinkActivate(GstPad* pad, GstObject*) {
  GstQuery* query = gst_query_new_scheduling();
  // Pull mode is chosen for the task it lets this element run. The bytes are not pulled through
  // the pad, as the source opens the file by name.
  const bool pull = gst_pad_peer_query(pad, query) &&
                    gst_query_has_scheduling_mode_with_flags(query, GST_PAD_MODE_PULL, GST_SCHEDULING_FLAG_SEEKABLE);
  gst_query_unref(query);
  // Pushed data cannot be read: the chain function says why.
  return gst_pad_activate_mode(pad, pull ? GST_PAD_MODE_PULL : GST_PAD_MODE_PUSH, TRUE);
}

gboolean SinkActivateMode(GstPad* pad, GstObject* parent, GstPadMode mode, gboolean active) {
  auto* self = GST_TVR_DEMUX(parent);
  if (mode != GST_PAD_MODE_PULL) return TRUE;
  if (active) {
    // Set before the task starts, since its first step reads it.
    self->State.SegmentPending = true;
    return gst_pad_start_task(pad, reinterpret_cast<GstTaskFunction>(Loop), pad, nullptr);
  }
  // Returns once the running turn of Loop has ended, which lets Reset clear the state without the
  // lock.
  return gst_pad_stop_task(pad);
}

GstFlowReturn SinkChain(GstPad*, GstObject* parent, GstBuffer* buffer) {
  // A chain function owns its buffer, on failure as well.
  gst_buffer_unref(buffer);
  GST_ELEMENT_ERROR(GST_TVR_DEMUX(parent), STREAM, DEMUX, ("tvrdemux needs random access to a local file"),
                    ("upstream can only push"));
  return GST_FLOW_ERROR;
}

// --- the element ---

void Reset(GstTvrDemux* self) {
  // Touches the streaming task's state without a lock, so it may run just while the task is
  // stopped: ChangeState calls it before the pads are activated and after they are deactivated.
  TDemuxState& state = self->State;
  state.Pictures.Clear();
  for (GstPad** pad : {&state.VideoPad, &state.AudioPad}) {
    if (*pad == nullptr) continue;
    // The combiner and the element both hold the pad, so it is taken out of both; the pointer here
    // is borrowed and must not outlive that.
    gst_flow_combiner_remove_pad(state.Flows, *pad);
    gst_element_remove_pad(GST_ELEMENT(self), *pad);
    *pad = nullptr;
  }
  state.Source.reset();
  gst_segment_init(&state.Segment, GST_FORMAT_TIME);
  state.SeekPending = false;
  state.SegmentPending = true;
  state.SegmentSeqnum = 0;
  state.Discont = true;
  state.Warnings = 0;
  state.Width = state.Height = 0;
  state.DurationMs = -1;
  state.PositionNs = 0;
  state.AudioEnd = 0;
}

GstStateChangeReturn ChangeState(GstElement* element, GstStateChange transition) {
  auto* self = GST_TVR_DEMUX(element);
  // Before chaining up, because the parent's handler activates the pads and so starts the task,
  // which needs fresh state.
  if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) Reset(self);
  const GstStateChangeReturn ret = GST_ELEMENT_CLASS(gst_tvr_demux_parent_class)->change_state(element, transition);
  // The pads are deactivated (the task stopped) by now.
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) Reset(self);
  return ret;
}

void Finalize(GObject* object) {
  auto* self = GST_TVR_DEMUX(object);
  self->State.Pictures.Clear();
  gst_flow_combiner_free(self->State.Flows);
  // State was built by placement new, so its destructor has to be called by hand. Flows is a plain
  // pointer and is freed before it; the parent's finalize comes last, as the instance is gone
  // after it.
  self->State.~TDemuxState();
  G_OBJECT_CLASS(gst_tvr_demux_parent_class)->finalize(object);
}

}  // namespace

static void gst_tvr_demux_class_init(GstTvrDemuxClass* klass) {
  // Has to run before the first GST_DEBUG_OBJECT, which logs to this category; class init precedes
  // every instance.
  GST_DEBUG_CATEGORY_INIT(tvr_demux_debug, "tvrdemux", 0, "Tevrin recording demuxer");
  G_OBJECT_CLASS(klass)->finalize = Finalize;
  auto* element = GST_ELEMENT_CLASS(klass);
  element->change_state = ChangeState;
  gst_element_class_add_static_pad_template(element, &SinkTemplate);
  gst_element_class_add_static_pad_template(element, &VideoTemplate);
  gst_element_class_add_static_pad_template(element, &AudioTemplate);
  gst_element_class_set_static_metadata(element, "Tevrin recording demuxer", "Codec/Demuxer",
                                        "A .tvr screen recording as raw pictures (exact at every moment, at the "
                                        "recorded times) and its voice as 16-bit samples",
                                        "Tevrin Player maintainers");
}

static void gst_tvr_demux_init(GstTvrDemux* self) {
  // GObject hands over zeroed memory and runs no C++ constructors, so this must come before
  // anything else uses State.
  new (&self->State) TDemuxState();
  self->State.Flows = gst_flow_combiner_new();
  gst_segment_init(&self->State.Segment, GST_FORMAT_TIME);
  self->SinkPad = gst_pad_new_from_static_template(&SinkTemplate, "sink");
  // The pad's functions are set before it joins the element, which may activate it from then on.
  gst_pad_set_activate_function(self->SinkPad, SinkActivate);
  gst_pad_set_activatemode_function(self->SinkPad, SinkActivateMode);
  gst_pad_set_chain_function(self->SinkPad, SinkChain);
  gst_element_add_pad(GST_ELEMENT(self), self->SinkPad);
}
