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
#include <vector>

#include "core/SeekEngine.h"
#include "core/TimeText.h"
#include "image/BmpImage.h"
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

  // The moments come in order, so each seek goes on from the one before (or
  // from a later key frame): the sheet costs no more than one pass.
  TSeekEngine engine(plain[0], TSeekOptions{.BuildCheckpoints = false});
  if (engine.FrameCount() == 0) throw EToolError(QuotedName(plain[0]) + " has no frames");
  const int64_t first = engine.Frame(0).StartMs;
  const int64_t span = std::max<int64_t>(engine.Timeline().DurationMs() - first, 0);
  std::vector<TCell> cells(static_cast<size_t>(count));
  int cellHeight = 0;
  for (int i = 0; i < count; ++i) {
    TCell& cell = cells[size_t(i)];
    // The middle of each of count equal slices.
    cell.Ms = first + span * (2 * i + 1) / (2 * int64_t(count));
    const TStill still = engine.PictureAt(cell.Ms);
    if (!still.Bmp.empty()) {
      cell.Picture = LoadBmpImage(still.Bmp.data(), still.Bmp.size(), still.CutShort)
                         .scaledToWidth(width, Qt::SmoothTransformation);
      cellHeight = std::max(cellHeight, cell.Picture.height());
    }
  }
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
