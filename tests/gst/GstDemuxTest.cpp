// The GStreamer plugin in real pipelines (filesrc ! decodebin ! appsink) on
// recordings written by our writer: every picture it hands on is, byte for
// byte, the seek engine's picture at its time; a seek starts with the
// moment's exact picture; the voice is the project's own decoding; damage
// comes as warnings while what is intact plays; and GStreamer's own tools
// find the plugin and the recording's streams.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/SeekEngine.h"
#include "gst/GsmDecoder.h"
#include "gst/RecordingSource.h"
#include "core/TvrFormat.h"
#include "core/TvrWriter.h"
#include "demo/GsmEncode.h"
#include "pixels/BmpPixels.h"
#include "testkit/BmpBuild.h"
#include "voicedec/VoiceResume.h"
#include "voicedec/VoiceWav.h"
#include "voicedec/WaveFormat.h"

namespace fs = std::filesystem;
using namespace tvr;

namespace {

constexpr int kWidth = 96, kHeight = 64;

std::vector<int16_t> Tone(double seconds, double hertz) {
  std::vector<int16_t> samples(size_t(seconds * 8000));
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(12000 * std::sin(2 * M_PI * hertz * i / 8000.0));
  return samples;
}

// Voice first (the type finder's harder case), then 24 frames: frames that
// start together, a key frame every 8, voice records every 6 frames (one
// still heard when the next comes), a record of a kind we do not know.
// damaged: one delta frame's zlib stream is garbage, and the file ends in a
// record cut short.
void WriteRecording(const std::string& path, bool damaged) {
  test::TBmpLayout layout;
  layout.Width = kWidth;
  layout.Height = kHeight;
  TTvrWriter writer;
  writer.AddVoice(EncodeGsm610(Tone(0.6, 440)), 0);
  const int32_t waits[] = {0, 120, 250, 0, 90, 310};
  std::vector<uint8_t> previous;
  for (int frame = 0; frame < 24; ++frame) {
    if (frame % 6 == 3) writer.AddVoice(EncodeGsm610(Tone(0.4, 300 + 50 * frame)), 0);
    if (frame == 10) writer.AddRaw(77, 0, {1, 2, 3});
    // Every other frame types a few pixels into two rows: the demuxer then
    // converts only the rows a frame rewrote into the picture before.
    std::vector<uint8_t> bmp = test::MakePatternBmp(layout, uint32_t(frame));
    if (frame % 2 == 1) {
      bmp = previous;
      for (const int row : {frame % kHeight, (frame * 7 + 3) % kHeight}) {
        for (int x = 0; x < 9; ++x)
          bmp[test::kBmpHeadersSize + size_t(row) * kWidth * 3 + size_t(x + frame) * 3] ^= 0x5a;
      }
    }
    const int32_t wait = waits[frame % 6];
    if (damaged && frame == 13) {
      writer.AddRaw(rkDeltaFrame, wait, {0x78, 0x9c, 0xde, 0xad, 0xbe, 0xef});
    } else if (frame % 8 == 0) {
      writer.AddKeyFrame(bmp, wait);
    } else {
      writer.AddDeltaFrame(previous, bmp, wait);
    }
    previous = bmp;
  }
  writer.AddVoice(EncodeGsm610(Tone(0.3, 600)), 500);
  if (damaged) writer.AddRawHeader(rkKeyFrame, 100, 5000, {0x78, 0x9c});
  writer.SaveToFile(path);
}

// The seek engine's picture at ms as BGRx rows; empty when there is none.
std::vector<uint8_t> CorePicture(TSeekEngine& engine, int64_t ms) {
  const TStill still = engine.PictureAt(ms);
  if (still.Bmp.empty()) return {};
  const TBmpPixels pixels(still.Bmp.data(), still.Bmp.size(), still.CutShort);
  std::vector<uint8_t> rows(size_t(pixels.Width()) * pixels.Height() * 4);
  for (int y = 0; y < pixels.Height(); ++y) {
    pixels.Row(y, reinterpret_cast<uint32_t*>(rows.data() + size_t(y) * pixels.Width() * 4));
  }
  return rows;
}

struct TPicture {
  int64_t Ms = 0;
  int Width = 0, Height = 0;
  std::vector<uint8_t> Bytes;
};

// What a pipeline handed its sinks, and what its bus said.
struct TRun {
  std::vector<TPicture> Pictures;
  std::vector<int64_t> VoiceStartsMs;
  std::vector<int16_t> Samples;
  std::vector<std::string> Warnings;
  std::string Error;
  bool Ended = false;
  int64_t DurationMs = -1;
};

class TPipeline {
 public:
  // The recording through decodebin into two app sinks, or any pipeline
  // (whose app sinks named v and a, if any, are read). holdPictures: every
  // picture is kept, unread, until the end, as a long queue downstream would.
  explicit TPipeline(const std::string& path, std::string line = {}, bool holdPictures = false)
      : FHoldPictures(holdPictures) {
    if (line.empty()) {
      line = "filesrc location=\"" + path +
             "\" ! decodebin name=d "
             "d. ! queue ! appsink name=v caps=video/x-raw sync=false "
             "d. ! queue ! appsink name=a caps=audio/x-raw sync=false";
    }
    FPipeline = gst_parse_launch(line.c_str(), nullptr);
    for (const char* name : {"v", "a"}) {
      GstElement* sink = gst_bin_get_by_name(GST_BIN(FPipeline), name);
      if (sink == nullptr) continue;
      GstAppSinkCallbacks callbacks{};
      callbacks.new_sample = name[0] == 'v' ? OnPicture : OnVoice;
      gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
      gst_object_unref(sink);
    }
  }
  ~TPipeline() {
    gst_element_set_state(FPipeline, GST_STATE_NULL);
    for (GstSample* sample : FHeld) gst_sample_unref(sample);
    gst_object_unref(FPipeline);
  }

  // Plays from the start, or from a flushing seek to seekMs, to the end.
  TRun Run(std::optional<int64_t> seekMs = std::nullopt) {
    gst_element_set_state(FPipeline, GST_STATE_PAUSED);
    Drain(GST_MESSAGE_ASYNC_DONE);
    gint64 duration = -1;
    if (gst_element_query_duration(FPipeline, GST_FORMAT_TIME, &duration)) FRun.DurationMs = duration / GST_MSECOND;
    if (seekMs) {
      EXPECT_TRUE(gst_element_seek_simple(FPipeline, GST_FORMAT_TIME,
                                          GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                                          *seekMs * GST_MSECOND));
      Drain(GST_MESSAGE_ASYNC_DONE);
    }
    gst_element_set_state(FPipeline, GST_STATE_PLAYING);
    Drain(GST_MESSAGE_EOS);
    std::lock_guard lock(FLock);
    for (GstSample* sample : std::exchange(FHeld, {})) FRun.Pictures.push_back(Read(sample));
    return FRun;
  }

 private:
  // Reads the bus until the message (or an error, or 30 s), keeping warnings.
  void Drain(GstMessageType until) {
    GstBus* bus = gst_element_get_bus(FPipeline);
    for (;;) {
      GstMessage* message = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                       GstMessageType(until | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
      if (message == nullptr) {
        ADD_FAILURE() << "the pipeline said nothing for 30 s";
        break;
      }
      const GstMessageType type = GST_MESSAGE_TYPE(message);
      if (type == GST_MESSAGE_WARNING || type == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        (type == GST_MESSAGE_WARNING ? gst_message_parse_warning : gst_message_parse_error)(message, &error, nullptr);
        std::lock_guard lock(FLock);
        (type == GST_MESSAGE_WARNING ? FRun.Warnings.emplace_back() : FRun.Error) = error->message;
        g_error_free(error);
      }
      gst_message_unref(message);
      if (type == until || type == GST_MESSAGE_ERROR) {
        if (type == GST_MESSAGE_EOS) FRun.Ended = true;
        break;
      }
    }
    gst_object_unref(bus);
  }

  static GstFlowReturn OnPicture(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<TPipeline*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    std::lock_guard lock(self->FLock);
    if (self->FHoldPictures) {
      self->FHeld.push_back(sample);
    } else {
      self->FRun.Pictures.push_back(Read(sample));
    }
    return GST_FLOW_OK;
  }

  // The picture in a sample, which it lets go of.
  static TPicture Read(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
    TPicture picture;
    picture.Ms = int64_t(GST_BUFFER_PTS(buffer) / GST_MSECOND);
    gst_structure_get_int(caps, "width", &picture.Width);
    gst_structure_get_int(caps, "height", &picture.Height);
    EXPECT_STREQ(gst_structure_get_string(caps, "format"), "BGRx");
    picture.Bytes.resize(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, picture.Bytes.data(), picture.Bytes.size());
    gst_sample_unref(sample);
    return picture;
  }

  static GstFlowReturn OnVoice(GstAppSink* sink, gpointer data) {
    auto* self = static_cast<TPipeline*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    std::vector<int16_t> samples(gst_buffer_get_size(buffer) / 2);
    gst_buffer_extract(buffer, 0, samples.data(), samples.size() * 2);
    std::lock_guard lock(self->FLock);
    self->FRun.VoiceStartsMs.push_back(int64_t(GST_BUFFER_PTS(buffer) / GST_MSECOND));
    self->FRun.Samples.insert(self->FRun.Samples.end(), samples.begin(), samples.end());
    gst_sample_unref(sample);
    return GST_FLOW_OK;
  }

  GstElement* FPipeline = nullptr;
  const bool FHoldPictures;
  std::mutex FLock;  // FRun, FHeld: the sinks' streaming threads and the test's
  TRun FRun;
  std::vector<GstSample*> FHeld;
};

std::string Output(const std::string& command) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  std::array<char, 4096> chunk;
  while (pipe && fgets(chunk.data(), int(chunk.size()), pipe.get())) out += chunk.data();
  return out;
}

class GstDemuxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The plugin from this build, the few of the system's that the
    // pipelines use (nothing else is loaded, nor leaks under the sanitizers),
    // and a registry of our own.
    Folder() = fs::temp_directory_path() / ("tvr-gst-test-" + std::to_string(getpid()));
    fs::create_directories(Folder() / "system-plugins");
    for (const char* plugin : {"coreelements", "typefindfunctions", "playback", "app", "videoconvertscale",
                               "audioconvert", "audioresample", "volume"}) {
      const fs::path file = fs::path(TVR_GST_SYSTEM_PLUGINS) / ("libgst" + std::string(plugin) + ".so");
      if (fs::exists(file)) fs::create_symlink(file, Folder() / "system-plugins" / file.filename());
    }
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", (Folder() / "system-plugins").c_str(), 1);
    setenv("GST_PLUGIN_PATH_1_0", TVR_BINARY_DIR "/gst-plugins", 1);
    setenv("GST_REGISTRY_1_0", (Folder() / "registry.bin").c_str(), 1);
#ifdef TVR_SANITIZED
    // The plugin, built with the sanitizers' runtime, is scanned here rather
    // than in GStreamer's scanner process, which has none.
    setenv("GST_REGISTRY_FORK", "no", 1);
#endif
    gst_init(nullptr, nullptr);
    WriteRecording(Intact(), false);
    WriteRecording(Damaged(), true);
  }
  static void TearDownTestSuite() { fs::remove_all(Folder()); }
  static fs::path& Folder() {
    static fs::path folder;
    return folder;
  }
  static std::string Intact() { return (Folder() / "intact.tvr").string(); }
  static std::string Damaged() { return (Folder() / "damaged.tvr").string(); }

  // Each picture is the core's picture at its time; one a moment the
  // picture changes (frames that start together make one).
  static void ExpectExactPictures(const std::string& path, const TRun& run) {
    TSeekEngine engine(path, TSeekOptions{.BuildCheckpoints = false});
    std::set<int64_t> starts;
    for (size_t frame = 0; frame < engine.FrameCount(); ++frame) starts.insert(engine.Frame(frame).StartMs);
    ASSERT_EQ(run.Pictures.size(), starts.size());
    for (const TPicture& picture : run.Pictures) {
      EXPECT_EQ(picture.Width, kWidth);
      EXPECT_EQ(picture.Height, kHeight);
      EXPECT_TRUE(picture.Bytes == CorePicture(engine, picture.Ms)) << "picture at " << picture.Ms << " ms";
      EXPECT_EQ(starts.count(picture.Ms), 1u) << picture.Ms;
    }
  }
};

TEST_F(GstDemuxTest, PlaysExactPicturesAndTheProjectsVoice) {
  const TRun run = TPipeline(Intact()).Run();
  ASSERT_EQ(run.Error, "");
  EXPECT_TRUE(run.Ended);
  EXPECT_TRUE(run.Warnings.empty());
  TSeekEngine engine(Intact(), TSeekOptions{.BuildCheckpoints = false});
  EXPECT_EQ(run.DurationMs, engine.Timeline().DurationMs());
  ExpectExactPictures(Intact(), run);

  std::vector<int16_t> voice;
  DecodeRecordingVoice(
      Intact(), [&](const int16_t* samples, size_t count) { voice.insert(voice.end(), samples, samples + count); });
  EXPECT_FALSE(voice.empty());
  EXPECT_TRUE(run.Samples == voice);
  ASSERT_FALSE(run.VoiceStartsMs.empty());
  EXPECT_EQ(run.VoiceStartsMs.front(), 0);
}

// A seek anywhere (before the first wait, inside a wait, on a frame's start,
// where the voice overlaps, at the end) starts with the exact picture of the
// moment, then the voice heard from that sample on.
TEST_F(GstDemuxTest, SeekStartsWithTheMomentsExactPicture) {
  TSeekEngine engine(Intact(), TSeekOptions{.BuildCheckpoints = false});
  const int64_t end = engine.Timeline().DurationMs();
  for (const int64_t ms : {int64_t(0), int64_t(57), int64_t(370), int64_t(1713), end - 1}) {
    SCOPED_TRACE("seek to " + std::to_string(ms) + " ms");
    const TRun run = TPipeline(Intact()).Run(ms);
    ASSERT_EQ(run.Error, "");
    EXPECT_TRUE(run.Ended);
    ASSERT_FALSE(run.Pictures.empty());
    EXPECT_EQ(run.Pictures.front().Ms, ms);
    EXPECT_TRUE(run.Pictures.front().Bytes == CorePicture(engine, ms));
    for (const TPicture& picture : run.Pictures) {
      EXPECT_TRUE(picture.Bytes == CorePicture(engine, picture.Ms)) << "picture at " << picture.Ms << " ms";
    }
    const TVoiceResume resume = DecodeVoiceAt(Intact(), ms);
    if (resume.Place.InProgress) {
      ASSERT_GE(run.Samples.size(), resume.Samples.size());
      EXPECT_TRUE(std::equal(resume.Samples.begin(), resume.Samples.end(), run.Samples.begin()));
      EXPECT_EQ(run.VoiceStartsMs.front(), ms);
    }
  }
}

// The demuxer writes each picture into a buffer downstream has let go of;
// pictures downstream still holds must never change under it, and with every
// buffer held the next picture is still whole.
TEST_F(GstDemuxTest, PicturesHeldDownstreamStayExact) {
  const TRun run = TPipeline(Intact(), {}, true).Run();
  ASSERT_EQ(run.Error, "");
  EXPECT_TRUE(run.Ended);
  ExpectExactPictures(Intact(), run);
}

// The pictures a damaged frame leaves on screen are the picture handed on
// before it shown again, or, when a picture of the same moment came first,
// that one; whether downstream lets go of the pictures or holds them all.
TEST_F(GstDemuxTest, DamageIsWarnedAndWhatIsIntactPlays) {
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "pictures held" : "pictures let go of");
    const TRun run = TPipeline(Damaged(), {}, hold).Run();
    EXPECT_EQ(run.Error, "");
    EXPECT_TRUE(run.Ended);
    // The record cut short at the end (told at the start), the garbage frame
    // and the two deltas after it, which wait for the next key frame.
    ASSERT_EQ(run.Warnings.size(), 4u);
    EXPECT_NE(run.Warnings[0].find("ends in a damaged record"), std::string::npos) << run.Warnings[0];
    for (size_t i = 1; i < run.Warnings.size(); ++i) {
      EXPECT_NE(run.Warnings[i].find("frame record at byte"), std::string::npos) << run.Warnings[i];
    }
    ExpectExactPictures(Damaged(), run);
  }
}

// Frames of one moment: a good delta, a broken one and a delta that waits
// for the next key frame. The moment shows the good delta's picture, never
// handed on before, and so do the skipped frames after it.
TEST_F(GstDemuxTest, AFrameFailingAmongOneMomentsFramesShowsTheMomentsGoodPicture) {
  test::TBmpLayout layout;
  layout.Width = kWidth;
  layout.Height = kHeight;
  const std::vector<uint8_t> key = test::MakePatternBmp(layout, 1), first = test::MakePatternBmp(layout, 2),
                             second = test::MakePatternBmp(layout, 3);
  TTvrWriter writer;  // a record's delay is the wait after it
  writer.AddKeyFrame(key, 100);
  writer.AddDeltaFrame(key, first, 100);
  writer.AddDeltaFrame(first, second, 0);
  writer.AddRaw(rkDeltaFrame, 0, {0x78, 0x9c, 0xde, 0xad, 0xbe, 0xef});
  writer.AddDeltaFrame(second, first, 100);
  writer.AddDeltaFrame(first, key, 100);
  writer.AddKeyFrame(test::MakePatternBmp(layout, 4), 0);
  const std::string path = (Folder() / "moment-damage.tvr").string();
  writer.SaveToFile(path);
  for (const bool hold : {false, true}) {
    SCOPED_TRACE(hold ? "pictures held" : "pictures let go of");
    const TRun run =
        TPipeline(path,
                  "filesrc location=\"" + path + "\" ! decodebin ! queue ! appsink name=v caps=video/x-raw sync=false",
                  hold)
            .Run();
    EXPECT_EQ(run.Error, "");
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.Warnings.size(), 3u) << ::testing::PrintToString(run.Warnings);
    ExpectExactPictures(path, run);
  }
}

// A player prerolls both sinks; with large pictures queued and the voice
// starting seconds in, the audio side must be told there is none yet.
TEST_F(GstDemuxTest, PlaybinPlaysLargePicturesBeforeTheVoiceStarts) {
  test::TBmpLayout layout;
  layout.Width = 1600;
  layout.Height = 1200;
  TTvrWriter writer;
  std::vector<uint8_t> previous = test::MakePatternBmp(layout, 1);
  writer.AddKeyFrame(previous, 100);
  for (int frame = 1; frame < 12; ++frame) {
    std::vector<uint8_t> bmp = previous;
    bmp[test::kBmpHeadersSize + size_t(frame) * 4801] ^= 0xff;
    writer.AddDeltaFrame(previous, bmp, 100);
    previous = bmp;
  }
  writer.AddVoice(EncodeGsm610(Tone(0.4, 440)), 100);
  const std::string path = (Folder() / "late-voice.tvr").string();
  writer.SaveToFile(path);
  const TRun run = TPipeline(path, "playbin uri=file://" + path + " video-sink=fakesink audio-sink=fakesink").Run();
  EXPECT_EQ(run.Error, "");
  EXPECT_TRUE(run.Ended);
}

TEST_F(GstDemuxTest, ToolsFindThePluginAndTheStreams) {
#ifdef TVR_SANITIZED
  GTEST_SKIP() << "GStreamer's tools cannot load a plugin built with the sanitizers' runtime";
#endif
  const std::string inspect = Output("gst-inspect-1.0 tvr");
  EXPECT_NE(inspect.find("tvrdemux"), std::string::npos) << inspect;
  EXPECT_NE(inspect.find("video/x-tevrin-recording: tvr"), std::string::npos) << inspect;

  TSeekEngine engine(Intact(), TSeekOptions{.BuildCheckpoints = false});
  const int64_t ms = engine.Timeline().DurationMs();
  char duration[64];
  std::snprintf(duration, sizeof duration, "Duration: 0:00:%02lld.%03lld000000", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  const std::string found = Output("gst-discoverer-1.0 -v \"" + Intact() + "\"");
  for (const std::string& expected :
       {std::string(duration), std::string("container #0: video/x-tevrin-recording"),
        std::string("format=(string)BGRx"), "Width: " + std::to_string(kWidth), "Height: " + std::to_string(kHeight),
        std::string("audio/x-raw, format=(string)S16LE"), std::string("Sample rate: 8000")}) {
    EXPECT_NE(found.find(expected), std::string::npos) << expected << " not in:\n" << found;
  }
  EXPECT_EQ(found.find("WARNING"), std::string::npos) << found;
}

// The voice decoder (libavcodec and the libraries behind it) is loaded only
// when something is linked to the voice: gst-launch links the pictures alone.
TEST_F(GstDemuxTest, VoiceDecoderIsLoadedOnlyForLinkedVoice) {
#ifdef TVR_SANITIZED
  GTEST_SKIP() << "GStreamer's tools cannot load a plugin built with the sanitizers' runtime";
#endif
  const std::string launch =
      "LD_DEBUG=files timeout 30 gst-launch-1.0 -q filesrc location=\"" + Intact() + "\" ! tvrdemux";
  const std::string pictures = Output(launch + " ! fakesink");
  EXPECT_EQ(pictures.find("tvrgst-voice.so"), std::string::npos) << pictures;
  EXPECT_EQ(pictures.find("libavcodec"), std::string::npos) << pictures;
  const std::string both = Output(launch + " name=d d.video_0 ! queue ! fakesink d.audio_0 ! queue ! fakesink");
  EXPECT_NE(both.find("tvrgst-voice.so"), std::string::npos) << both;
}

// The walk without GStreamer: voice nothing listens to is passed over and
// its decoder never made; wanted again, the next voice record plays where,
// and exactly as, it plays in a walk that wanted the voice throughout.
class TCountedDecoder final : public TGsmDecoder {
 public:
  TVoiceDecodeResult Decode(const uint8_t* data, size_t size, std::vector<int16_t>& out) override {
    return FDecoder.Decode(data, size, out);
  }

 private:
  TVoiceDecoder FDecoder{VoiceFormat(TSelectCodec::GSM610)};
};

TEST_F(GstDemuxTest, VoicePassedOverPlaysOnExactlyWhenWantedAgain) {
  struct TWalk {
    int Decoders = 0;
    std::map<int64_t, std::vector<int16_t>> Voice;  // by first sample
  };
  // Voice wanted from wantedFromMs on (never when negative).
  const auto walk = [&](int64_t wantedFromMs) {
    TWalk done;
    TRecordingSource source(Intact(), [&] {
      ++done.Decoders;
      return std::unique_ptr<TGsmDecoder>(std::make_unique<TCountedDecoder>());
    });
    source.SetVoiceWanted(wantedFromMs == 0);
    for (TRecordingSource::TStep step; (step = source.Next()) != TRecordingSource::TStep::End;) {
      if (step == TRecordingSource::TStep::Picture && wantedFromMs > 0 && source.PictureStartMs() >= wantedFromMs) {
        source.SetVoiceWanted(true);
      }
      if (step == TRecordingSource::TStep::Voice) {
        std::vector<int16_t>& samples = done.Voice[source.VoiceSample()];
        samples.insert(samples.end(), source.Samples().begin(), source.Samples().end());
      }
    }
    return done;
  };
  const TWalk throughout = walk(0);
  const TWalk never = walk(-1);
  EXPECT_EQ(never.Decoders, 0);
  EXPECT_TRUE(never.Voice.empty());

  const int64_t from = TSeekEngine(Intact(), TSeekOptions{.BuildCheckpoints = false}).Timeline().DurationMs() / 2;
  const TWalk later = walk(from);
  EXPECT_EQ(later.Decoders, 1);
  ASSERT_FALSE(later.Voice.empty());
  EXPECT_GE(later.Voice.begin()->first, from * 8000 / 1000);
  // The first record after the pause is decoded after a warm-up on the
  // blocks before it, as a seek to its start decodes it; those after it go
  // on from there, as in the walk that wanted them all.
  const auto& [resumed, resumedSamples] = *later.Voice.begin();
  const TVoiceResume atStart = DecodeVoiceAt(Intact(), resumed * 1000 / 8000);
  EXPECT_TRUE(resumedSamples == atStart.Samples);
  for (const auto& [first, samples] : later.Voice) {
    SCOPED_TRACE("voice from sample " + std::to_string(first));
    ASSERT_EQ(throughout.Voice.count(first), 1u);
    if (first != resumed) {
      EXPECT_TRUE(samples == throughout.Voice.at(first));
    }
  }
}

}  // namespace
