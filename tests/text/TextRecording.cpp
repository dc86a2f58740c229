/*
 * Turns lists of text items into recordings: Paint draws a screen, BmpOf encodes it as BMP bytes,
 * and Show hands them to the writer as a key frame or as a delta against the previous picture.
 * Show also keeps that picture and the running time, so screens have to be shown in the order they
 * are to be played.
 */
#include "text/TextRecording.h"

#include <QFont>
#include <QPainter>
#include <cstdio>
#include <stdexcept>

namespace tvr::test {
namespace {

// Low byte first, as BMP stores its numbers: 0x0118 becomes 18 01.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(v & 0xff);
  out.push_back(v >> 8);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> BmpOf(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  // Rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to 16.
  const uint32_t stride = (static_cast<uint32_t>(image.width()) * 3 + 3) & ~3u;
  const uint32_t pixels = stride * static_cast<uint32_t>(image.height());
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, 54 + pixels);
  Put32(out, 0);
  Put32(out, 54);
  Put32(out, 40);
  Put32(out, static_cast<uint32_t>(image.width()));
  Put32(out, static_cast<uint32_t>(image.height()));
  Put16(out, 1);
  Put16(out, 24);
  // The 16 bytes since the header's own size field began plus these 24 make its 40; the zero
  // compression field means plain pixels.
  for (int i = 0; i < 6; ++i) Put32(out, 0);
  // A positive height means the bottom row comes first.
  for (int y = image.height() - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    size_t written = 0;
    for (int x = 0; x < image.width(); ++x, written += 3) {
      out.push_back(static_cast<uint8_t>(qBlue(row[x])));
      out.push_back(static_cast<uint8_t>(qGreen(row[x])));
      out.push_back(static_cast<uint8_t>(qRed(row[x])));
    }
    for (; written < stride; ++written) out.push_back(0);
  }
  return out;
}

TTextRecording::TTextRecording(int width, int height, QColor ground, QColor ink)
    : FWidth(width), FHeight(height), FGround(ground), FInk(ink) {}

QImage TTextRecording::Paint(const std::vector<TTextItem>& items) const {
  QImage image(FWidth, FHeight, QImage::Format_RGB32);
  image.fill(FGround);
  QPainter painter(&image);
  painter.setPen(FInk);
  for (const TTextItem& item : items) {
    // Items are drawn in order, so a window hides those before it and lies under those after it.
    if (item.Window.isValid()) {
      painter.fillRect(item.Window, item.WindowGround);
      continue;
    }
    QFont font(item.Korean ? "NanumGothicCoding" : "DejaVu Sans Mono");
    font.setPixelSize(15);
    if (item.LetterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, item.LetterSpacing);
    painter.setFont(font);
    painter.drawText(item.X, item.Y, item.Text);
  }
  return image;
}

void TTextRecording::Show(const std::vector<TTextItem>& items, int32_t holdMs, bool key) {
  std::vector<uint8_t> bmp = BmpOf(Paint(items));
  if (key || FLast.empty()) {
    FWriter.AddKeyFrame(bmp, holdMs);
  } else {
    FWriter.AddDeltaFrame(FLast, bmp, holdMs);
  }
  // Moved only now, since the delta needs both the old and the new picture.
  FLast = std::move(bmp);
  FNowMs += holdMs;
}

void TTextRecording::Type(const std::vector<TTextItem>& before, const TTextItem& typed, int32_t stepMs) {
  for (qsizetype n = 1; n <= typed.Text.size(); ++n) {
    std::vector<TTextItem> items = before;
    TTextItem part = typed;
    part.Text = typed.Text.left(n);
    items.push_back(part);
    Show(items, stepMs);
  }
}

void TTextRecording::Save(const std::string& fileName) const {
  const std::vector<uint8_t>& bytes = Bytes();
  FILE* file = std::fopen(fileName.c_str(), "wb");
  if (!file) throw std::runtime_error("cannot write " + fileName);
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is tested first so that the file is closed even after a short write; it also reports
  // errors in flushing.
  if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + fileName);
}

}  // namespace tvr::test
