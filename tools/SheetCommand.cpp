// tvrtool sheet FILE OUT.png [--count N] [--width W] [--force]: a contact
// sheet, N moments spread evenly over the recording, each picture scaled to
// W pixels wide with its time under it, four to a row.

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/SeekEngine.h"
#include "core/TimeText.h"
#include "image/BmpImage.h"
#include "pixels/AreaScale.h"
#include "pixels/BmpPixels.h"
#include "tools/Commands.h"
#include "tools/OutputFile.h"
#include "tools/RecordingWalk.h"
#include "tools/SeekArgs.h"

namespace tvr::tool {
namespace {

constexpr int kColumns = 4;
constexpr int kMargin = 8;
const QColor kBackground(32, 32, 32);
const QColor kEmptyCell(0, 0, 0);
const QColor kText(235, 235, 235);

struct TCell {
  int64_t Ms = 0;
  QImage Picture;  // scaled; null when nothing is on screen
};

// The picture of BMP bytes scaled to width. Made smaller, by area averaging
// straight from the bytes, a row at a time: a huge screen costs no full-size
// converted copy beside the engine's. Made larger, the picture is smaller
// than its tile already and Qt's smooth scaling softens its blocks.
QImage Tile(std::span<const uint8_t> bmp, bool cutShort, int width) {
  const TBmpPixels pixels(bmp.data(), bmp.size(), cutShort);
  const TSize whole{pixels.Width(), pixels.Height()};
  if (whole.Width < width) {
    return LoadBmpImage(bmp.data(), bmp.size(), cutShort).scaledToWidth(width, Qt::SmoothTransformation);
  }
  const TSize size{width, std::max(1, qRound(double(whole.Height) * width / whole.Width))};
  const TPixels scaled = ScaleByArea(
      whole, pixels.Alpha(), [&pixels](int y, uint32_t* row) { pixels.Row(y, row); }, size);
  QImage tile(size.Width, size.Height, scaled.Alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < size.Height; ++y) {
    std::copy_n(scaled.Argb.data() + size_t(y) * size_t(size.Width), size.Width,
                reinterpret_cast<uint32_t*>(tile.scanLine(y)));
  }
  return tile;
}

// The pictures of count moments, the middles of count equal slices of the
// recording. The moments come in order, so each seek goes on from the one
// before (or from a later key frame): the sheet costs no more than one pass.
// Each picture is read where the engine keeps it, never copied whole, and
// the engine is gone before the sheet is drawn.
std::vector<TCell> Cells(const std::string& fileName, int count, int width) {
  TSeekEngine engine(fileName, TSeekOptions{.BuildCheckpoints = false});
  if (engine.FrameCount() == 0) throw EToolError(QuotedName(fileName) + " has no frames");
  const int64_t first = engine.Frame(0).StartMs;
  const int64_t span = std::max<int64_t>(engine.Timeline().DurationMs() - first, 0);
  std::vector<TCell> cells(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TCell& cell = cells[size_t(i)];
    cell.Ms = first + span * (2 * i + 1) / (2 * int64_t(count));
    const TStillView still = engine.ViewAt(cell.Ms);
    if (!still.Bmp.empty()) cell.Picture = Tile(still.Bmp, still.CutShort, width);
  }
  return cells;
}

// Text needs Qt's font database, which needs an application object; the
// offscreen platform gives one without a display.
std::unique_ptr<QGuiApplication> MakeApplication() {
  if (QGuiApplication::instance()) return nullptr;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "tvrtool";
  static char* argv[] = {name, nullptr};
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace

int RunSheet(const TArgs& args) {
  TArgs rest = args;
  const std::optional<std::string> countText = TakeOption(rest, "--count");
  const std::optional<std::string> widthText = TakeOption(rest, "--width");
  const int count = countText ? ParseCount("--count", *countText, 1, 1000) : 12;
  const int width = widthText ? ParseCount("--width", *widthText, 16, 4096) : 320;
  bool force = false, yes = false;
  const std::vector<std::string> plain = ParseArgs(rest, 2, {{"--force", &force}, {"-y", &yes}});
  const std::string& out = plain[1];
  const TOutputRules rules{.Inputs = {plain[0]}, .Overwrite = force || yes, .MayStream = true};
  if (CheckOutputTarget(out, rules) == TOutputWay::File && std::filesystem::path(out).extension() != ".png") {
    throw EToolError(QuotedName(out) + " must end in .png");
  }
  TRecordingWalk check(plain[0]);  // refuses what is not a recording
  // Opened before the work: a pipe nobody reads is refused at once.
  TOutputFile file(out, rules);

  const std::vector<TCell> cells = Cells(plain[0], count, width);
  int cellHeight = 0;
  for (const TCell& cell : cells) cellHeight = std::max(cellHeight, cell.Picture.height());
  // A sheet of black cells would pass for pictures of a black screen.
  if (cellHeight == 0) throw EToolError(QuotedName(plain[0]) + " shows no picture");

  const auto application = MakeApplication();
  QFont font;
  font.setPixelSize(14);
  const QFontMetrics metrics(font);
  const int labelHeight = metrics.height() + 4;
  const int columns = std::min(count, kColumns);
  const int rows = (count + columns - 1) / columns;
  QImage sheet(kMargin + columns * (width + kMargin), kMargin + rows * (cellHeight + labelHeight + kMargin),
               QImage::Format_RGB32);
  sheet.fill(kBackground);
  QPainter painter(&sheet);
  painter.setFont(font);
  for (int i = 0; i < count; ++i) {
    const TCell& cell = cells[size_t(i)];
    const int x = kMargin + (i % columns) * (width + kMargin);
    const int y = kMargin + (i / columns) * (cellHeight + labelHeight + kMargin);
    if (cell.Picture.isNull()) {
      painter.fillRect(x, y, width, cellHeight, kEmptyCell);
    } else {
      painter.drawImage(x, y + (cellHeight - cell.Picture.height()) / 2, cell.Picture);
    }
    painter.setPen(kText);
    painter.drawText(QRect(x, y + cellHeight, width, labelHeight), Qt::AlignCenter,
                     QString::fromStdString(FormatTimeText(cell.Ms)));
  }
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!sheet.save(&buffer, "PNG")) throw EToolError("cannot make the PNG picture of " + QuotedName(out));
  file.Write(bytes.constData(), size_t(bytes.size()));
  file.Commit();
  return kExitOk;
}

}  // namespace tvr::tool
