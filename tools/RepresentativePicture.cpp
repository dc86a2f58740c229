#include "tools/RepresentativePicture.h"

#include <algorithm>
#include <array>

#include "core/SeekEngine.h"
#include "core/BmpCheck.h"
#include "image/BmpImage.h"
#include "image/BmpRows.h"
#include "tools/Commands.h"
#include "tools/RecordingWalk.h"

namespace tvr::tool {
namespace {

// Samples per side of the grid the uniformity is judged on: enough to catch
// a line of text on a large screen, few enough to judge every frame of a
// recording that stays blank for a long time.
constexpr int kGrid = 128;
// The share of samples in the commonest colour above which a picture counts
// as blank.
constexpr double kUniformShare = 0.98;

QImage PictureOf(const TStill& still) {
  if (still.Bmp.empty()) return QImage();
  // The layouts a screen recorder writes are converted row by row, as the
  // display does; Qt's reader, a good part of a thumbnail's time, only for
  // the others.
  if (!still.CutShort) {
    const TBmpCheck check = CheckBmpHeaders(still.Bmp.data(), still.Bmp.size());
    if (check.Ok()) {
      QImage picture = LoadBmpRows(still.Bmp.data(), still.Bmp.size(), check.Info);
      if (!picture.isNull()) return picture;
    }
  }
  return LoadBmpImage(still.Bmp.data(), still.Bmp.size(), still.CutShort);
}

bool HasContent(const QImage& picture) { return !picture.isNull() && !IsNearlyUniform(picture); }

}  // namespace

bool IsNearlyUniform(const QImage& picture) {
  if (picture.isNull()) return true;
  // Colours in 4 bits a channel, so dithering and compression noise count
  // as the same colour.
  std::array<int, 4096> counts{};
  const int stepX = std::max(1, picture.width() / kGrid), stepY = std::max(1, picture.height() / kGrid);
  int samples = 0;
  for (int y = stepY / 2; y < picture.height(); y += stepY) {
    for (int x = stepX / 2; x < picture.width(); x += stepX) {
      const QRgb c = picture.pixel(x, y);
      ++counts[((qRed(c) >> 4) << 8) | ((qGreen(c) >> 4) << 4) | (qBlue(c) >> 4)];
      ++samples;
    }
  }
  return *std::max_element(counts.begin(), counts.end()) >= kUniformShare * samples;
}

TRepresentative RepresentativePicture(const std::string& fileName) {
  TRecordingWalk{fileName};  // refuses a file that is no recording, as every command does
  // One seek, and at most one walk from the start, each frame reached from
  // the picture the one before left: checkpoints would not pay for
  // themselves.
  TSeekEngine engine(fileName, TSeekOptions{.BuildCheckpoints = false});
  TRepresentative result;
  result.MomentMs = engine.Timeline().DurationMs() / 3;
  const QImage atMoment = PictureOf(engine.PictureAt(result.MomentMs));
  if (HasContent(atMoment)) {
    result.Picture = atMoment;
    return result;
  }
  QImage last;
  for (size_t frame = 0; frame < engine.FrameCount(); ++frame) {
    const QImage picture = PictureOf(engine.PictureOfFrame(frame));
    if (HasContent(picture)) {
      result.Picture = picture;
      result.Why = TRepresentative::TWhy::FirstContent;
      return result;
    }
    if (!picture.isNull()) last = picture;
  }
  result.Picture = atMoment.isNull() ? last : atMoment;
  result.Why = TRepresentative::TWhy::Uniform;
  if (result.Picture.isNull()) throw EToolError("\"" + fileName + "\" shows no picture");
  return result;
}

}  // namespace tvr::tool
