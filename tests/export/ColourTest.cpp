// Colours of exported pictures, read back with FFmpeg's libraries and
// converted as each stream's tags say: white and black exact and a colour
// within a step or two in every format and chroma, the tags written and
// true, and the quality of ffmpeg encoding the very same pictures with the
// same encoder settings.

#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixfmt.h>
}

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "core/SeekEngine.h"
#include "core/TvrWriter.h"
#include "export/Export.h"
#include "export/MediaRead.h"
#include "export/TopDownBmp.h"

namespace tvr {
namespace {

namespace fs = std::filesystem;
using test::ReadMedia;
using test::TReadMedia;

constexpr int kWidth = 320, kHeight = 240;

// Areas of the terminal picture that hold one colour from a moment on, in
// its pixels.
struct TArea {
  const char* Name;
  int Left, Top, Right, Bottom;  // right and bottom outside
  uint8_t B, G, R;
  double FromSeconds = 0;
};
constexpr int kClearStep = 8;  // the typed text is cleared away at this picture (1.6 s)
const TArea kAreas[] = {
    {"black", 16, 16, 80, 64, 0, 0, 0},
    {"orange", 96, 16, 160, 64, 40, 80, 200},
    {"white", 176, 16, 304, 64, 255, 255, 255},
    {"cleared text", 16, 80, 304, 232, 255, 255, 255, kClearStep * 0.2},
};

// A terminal: white, the still areas above, and lines of black, red and
// blue "glyphs" typed as step grows, until they are cleared away.
std::vector<uint8_t> Terminal(int step) {
  std::vector<uint8_t> bgr(static_cast<size_t>(kWidth) * kHeight * 3, 255);
  const auto paint = [&](int x, int y, uint8_t b, uint8_t g, uint8_t r) {
    uint8_t* p = &bgr[(static_cast<size_t>(y) * kWidth + x) * 3];
    p[0] = b, p[1] = g, p[2] = r;
  };
  for (const TArea& area : kAreas) {
    for (int y = area.Top; y < area.Bottom; ++y) {
      for (int x = area.Left; x < area.Right; ++x) paint(x, y, area.B, area.G, area.R);
    }
  }
  const uint8_t inks[3][3] = {{0, 0, 0}, {0, 0, 200}, {200, 0, 0}};
  uint32_t seed = 7;
  const int glyphs = step < kClearStep ? 40 + step * 12 : 0;
  for (int glyph = 0; glyph < glyphs; ++glyph) {
    const int line = glyph / 36, column = glyph % 36;
    const uint8_t* ink = inks[(glyph / 5) % 3];
    for (int y = 80 + line * 12; y < 80 + line * 12 + 9 && y < kHeight; ++y) {
      for (int x = 16 + column * 8; x < 16 + column * 8 + 6; ++x) {
        seed = seed * 1103515245u + 12345u;
        if ((seed >> 16) % 3 != 0) paint(x, y, ink[0], ink[1], ink[2]);
      }
    }
  }
  return bgr;
}

class ColourTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Folder() = fs::temp_directory_path() / ("tvr-colour-test-" + std::to_string(getpid()));
    fs::create_directories(Folder());
    // 12 pictures 200 ms apart, a key frame every 6.
    TTvrWriter writer;
    std::vector<uint8_t> previous;
    for (int frame = 0; frame < 12; ++frame) {
      const std::vector<uint8_t> bmp = test::Bmp(kWidth, kHeight, Terminal(frame));
      if (frame % 6 == 0) {
        writer.AddKeyFrame(bmp, 200);
      } else {
        writer.AddDeltaFrame(previous, bmp, 200);
      }
      previous = bmp;
    }
    writer.SaveToFile(Recording());
  }
  static void TearDownTestSuite() { fs::remove_all(Folder()); }
  static fs::path& Folder() {
    static fs::path folder;
    return folder;
  }
  static std::string Recording() { return (Folder() / "terminal.tvr").string(); }
  static std::string Out(const std::string& name) { return (Folder() / name).string(); }

  static void Export(const std::string& output, TExportOptions options = {}) {
    options.Input = Recording();
    options.Output = output;
    options.Overwrite = true;
    options.Voice = false;
    const TExportResult result = ExportRecording(options);
    ASSERT_TRUE(result.Damage.empty());
  }
};

struct TColourCase {
  const char* Name;
  TExportOptions Options;
  // Of the orange area's channels: a matrix other than the one tagged
  // would be 9 or more off.
  int Tolerance;
  // Where text was cleared away: x264's tuning for still pictures leaves up
  // to 3 or 4 levels of it for a few pictures (as ffmpeg with the same
  // settings does), VP9 4:4:4 up to 2.
  int Cleared;
};

// White and black exact, in still areas and where text was cleared away (no
// ghost of it stays behind).
TEST_F(ColourTest, WhiteAndBlackComeBackExactAndColoursClose) {
  const TColourCase cases[] = {
      {"plain.mp4", {}, 2, 4},
      {"plain.webm", {}, 3, 0},
      {"plain.mkv", {}, 2, 4},
      {"plain.gif", {}, 0, 0},
      {"lossless.mkv", {.Lossless = true}, 0, 0},
      {"full.mp4", {.FullChroma = true}, 2, 4},
      {"full.webm", {.FullChroma = true}, 3, 2},
      {"half.mp4", {.Factor = 0.5}, 2, 4},
  };
  for (const TColourCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Export(Out(c.Name), c.Options);
    const TReadMedia media = ReadMedia(Out(c.Name));
    ASSERT_FALSE(media.Pictures.empty());
    const double scale = c.Options.Factor > 0 ? c.Options.Factor : 1.0;
    const int margin = 6;  // output pixels off each area's edge: scaling rings there
    int checked = 0;
    for (const test::TReadPicture& picture : media.Pictures) {
      for (const TArea& area : kAreas) {
        if (picture.Seconds < area.FromSeconds - 0.001) continue;
        int worst = 0;
        for (int y = static_cast<int>(area.Top * scale) + margin; y < static_cast<int>(area.Bottom * scale) - margin;
             ++y) {
          for (int x = static_cast<int>(area.Left * scale) + margin; x < static_cast<int>(area.Right * scale) - margin;
               ++x) {
            const uint8_t* p = &picture.Bgr[(static_cast<size_t>(y) * media.Width + x) * 3];
            const uint8_t want[3] = {area.B, area.G, area.R};
            for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(p[i] - want[i]));
            ++checked;
          }
        }
        const bool extreme = area.R == area.G && area.G == area.B;
        const int allowed = area.FromSeconds > 0 ? c.Cleared : extreme ? 0 : c.Tolerance;
        EXPECT_LE(worst, allowed) << area.Name << " at " << picture.Seconds << " s";
      }
    }
    EXPECT_GT(checked, 0);
  }
}

struct TTagCase {
  const char* Name;
  TExportOptions Options;
  const char* PixelFormat;
  int Profile;
  AVColorRange Range;
  AVColorSpace Matrix;
  AVChromaLocation Siting;
};

TEST_F(ColourTest, StreamsAreTaggedWithTheirMatrixRangePrimariesAndTransfer) {
  const TTagCase cases[] = {
      {"tags.mp4", {}, "yuv420p", FF_PROFILE_H264_HIGH, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, AVCHROMA_LOC_CENTER},
      {"tags.mkv", {}, "yuv420p", FF_PROFILE_H264_HIGH, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, AVCHROMA_LOC_CENTER},
      {"tags.webm", {}, "yuv420p", FF_PROFILE_VP9_0, AVCOL_RANGE_MPEG, AVCOL_SPC_BT709, AVCHROMA_LOC_CENTER},
      {"tags444.mp4",
       {.FullChroma = true},
       "yuv444p",
       FF_PROFILE_H264_HIGH_444_PREDICTIVE,
       AVCOL_RANGE_MPEG,
       AVCOL_SPC_BT709,
       AVCHROMA_LOC_UNSPECIFIED},
      {"tags444.webm",
       {.FullChroma = true},
       "yuv444p",
       FF_PROFILE_VP9_1,
       AVCOL_RANGE_MPEG,
       AVCOL_SPC_BT709,
       AVCHROMA_LOC_UNSPECIFIED},
      {"tags-lossless.mkv",
       {.Lossless = true},
       "bgr0",
       FF_PROFILE_UNKNOWN,
       AVCOL_RANGE_JPEG,
       AVCOL_SPC_RGB,
       AVCHROMA_LOC_UNSPECIFIED},
  };
  for (const TTagCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Export(Out(c.Name), c.Options);
    const TReadMedia media = ReadMedia(Out(c.Name), false);
    EXPECT_EQ(media.PixelFormat, c.PixelFormat);
    if (c.Profile != FF_PROFILE_UNKNOWN) {
      EXPECT_EQ(media.Profile, c.Profile);
    }
    EXPECT_EQ(media.ColorRange, c.Range);
    EXPECT_EQ(media.ColorSpace, c.Matrix);
    // Screen pixels are sRGB: BT.709's primaries, sRGB's transfer.
    EXPECT_EQ(media.ColorPrimaries, AVCOL_PRI_BT709);
    EXPECT_EQ(media.ColorTransfer, AVCOL_TRC_IEC61966_2_1);
    if (c.Siting != AVCHROMA_LOC_UNSPECIFIED) {
      EXPECT_EQ(media.ChromaLocation, c.Siting);
    }
  }
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Each picture's PSNR against the recording's picture at its time.
std::vector<double> PsnrOfEach(const TReadMedia& media, TSeekEngine& engine) {
  std::vector<double> psnr;
  for (const test::TReadPicture& picture : media.Pictures) {
    const int64_t ms = std::llround(picture.Seconds * 1000);
    psnr.push_back(Psnr(picture.Bgr, test::TopDownBgr(engine.PictureAt(ms).Bmp, kWidth, kHeight)));
  }
  return psnr;
}

struct TPeerCase {
  const char* Name;
  const char* Encoder;  // ffmpeg's options for the export's settings of that format
};

TEST_F(ColourTest, QualityIsFfmpegsOnTheSamePicturesWithTheSameSettings) {
  // ffmpeg takes the lossless export's pictures (every pixel as recorded)
  // through its own conversion into the same matrix and range, tagged alike.
  Export(Out("source.mkv"), {.Lossless = true});
  const std::string convert =
      " -vf scale=out_color_matrix=bt709:out_range=tv,format=yuv420p -colorspace bt709 -color_range tv"
      " -color_primaries bt709 -color_trc iec61966-2-1 -fps_mode passthrough -an ";
  const TPeerCase cases[] = {
      {"peer.mp4", "-c:v libx264 -preset veryfast -tune stillimage -crf 18 -bf 0 -g 250"},
      {"peer.webm",
       "-c:v libvpx-vp9 -b:v 0 -crf 24 -deadline realtime -cpu-used 6 -row-mt 1 -tune-content screen -g 250"},
  };
  TSeekEngine engine(Recording(), TSeekOptions{.BuildCheckpoints = false});
  for (const TPeerCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string peer = Out(std::string("ffmpeg-") + c.Name);
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -nostdin -y -i " + Out("source.mkv") + convert + c.Encoder + " " + peer;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    Export(Out(c.Name));
    const std::vector<double> ours = PsnrOfEach(ReadMedia(Out(c.Name)), engine);
    const std::vector<double> theirs = PsnrOfEach(ReadMedia(peer), engine);
    ASSERT_EQ(ours.size(), theirs.size());
    double oursSum = 0, theirsSum = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      EXPECT_GE(ours[i], theirs[i] - 0.5) << "picture " << i;
      oursSum += ours[i];
      theirsSum += theirs[i];
    }
    std::cout << c.Name << ": mean PSNR " << oursSum / ours.size() << " dB, ffmpeg's " << theirsSum / theirs.size()
              << " dB\n";
  }
}

}  // namespace
}  // namespace tvr
