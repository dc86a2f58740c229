// Lines found in a block of text rows (blank rows between them, or the row
// pitch where they touch), and the slip form search matches in.

#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "text/CleanLines.h"
#include "text/LineSplit.h"
#include "textstore/SearchText.h"
#include "textstore/SlipForm.h"

namespace tvr::text {
namespace {

// Rows of monospace text drawn pitch pixels apart, black on white.
QImage TextRows(int rows, int pitch, int pixelSize) {
  QImage grey(640, rows * pitch + 8, QImage::Format_Grayscale8);
  grey.fill(255);
  QPainter painter(&grey);
  QFont font("DejaVu Sans Mono");
  font.setPixelSize(pixelSize);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const char* texts[] = {"Tying gjpq |||| [brackets] Qq", "$ ls -la /usr/share/doc | grep py",
                         "Hyphen-ated gypsy JQ {} ()", "drwxr-xr-x 2 root root 4096 Jyly"};
  for (int r = 0; r < rows; ++r) painter.drawText(4, 4 + r * pitch + pixelSize * 4 / 5, texts[r % 4]);
  return grey;
}

TEST(LineSplit, LinesAreFoundByBlankRowsAndTouchingLinesAreCutAtTheirPitch) {
  struct TCase {
    int Rows, Pitch, PixelSize;
  };
  // Set apart (blank rows between lines), and set so close that descenders
  // touch the next line's capitals.
  for (const TCase c : {TCase{6, 20, 14}, TCase{8, 16, 14}, TCase{5, 13, 14}}) {
    const QImage grey = TextRows(c.Rows, c.Pitch, c.PixelSize);
    const std::vector<std::pair<int, int>> lines = SplitLines(grey, grey.rect());
    ASSERT_EQ(int(lines.size()), c.Rows) << "pitch " << c.Pitch;
    for (int r = 0; r < c.Rows; ++r) {
      // Each line's rows lie within its own row of the grid, give or take
      // the ascenders and descenders reaching into the next.
      const int top = 4 + r * c.Pitch;
      EXPECT_GE(lines[size_t(r)].first, top - 3) << "pitch " << c.Pitch << " line " << r;
      EXPECT_LE(lines[size_t(r)].second, top + c.Pitch + 3) << "pitch " << c.Pitch << " line " << r;
    }
  }
}

TEST(SlipForm, OcrsLookAlikesMatchAndOtherWordsStayApart) {
  struct TCase {
    const char* Read;     // as OCR read it
    const char* Pattern;  // as the user types it
    bool Found;
  };
  const TCase cases[] = {
      {"invoice 229l total 8675309", "invoice 2291", true},
      {"SERVER-I0 STATUS=OK", "server-10 status", true},
      {"build 5O9 of 6B8", "build 509 of 688", true},
      {"worker-golf request 3Z served", "request 32", true},
      {"the rnodern rnarrnalade", "modern marmalade", true},
      {"echo 'file|name' g00d", "filename", false},
      {"바다 거북이 헤엄 친다", "바다거북이 헤엄친다", true},
      {"quick brown fox", "quack", false},
      {"marmalade", "marsupial", false},
  };
  for (const TCase& c : cases) {
    const bool found = SlipForm(SearchForm(c.Read)).find(SlipForm(SearchForm(c.Pattern))) != std::string::npos;
    EXPECT_EQ(found, c.Found) << c.Read << " / " << c.Pattern;
  }
}

TTextLine Read(int64_t start, int64_t end, int y, const char* text, float confidence = 90) {
  TTextLine line;
  line.StartMs = start, line.EndMs = end, line.Confidence = confidence, line.Text = text;
  line.Box = {10, y, 200, 16};
  return line;
}

TEST(CleanLines, RepeatsAreOneCueAClockIsLeftOutUnlessAskedAndNoiseIsDropped) {
  const std::vector<TTextLine> lines = {
      Read(0, 1000, 10, "Fri 12:00:01"),     Read(0, 4000, 40, "make all"),
      Read(1000, 2000, 10, "Fri 12:00:02"),  Read(2000, 3000, 10, "Fri 12:00:03"),
      Read(3000, 4000, 10, "Fri 12:00:04"),  Read(4500, 9000, 40, "make all"),
      Read(5000, 6000, 70, "~ ,. |", 80),    Read(5000, 8000, 100, "gcc main.c", 20),
      Read(9000, 12000, 130, "ok 바다", 90),
  };
  auto texts = [](const std::vector<TTextLine>& cues) {
    std::vector<std::string> out;
    for (const TTextLine& c : cues)
      out.push_back(c.Text + " " + std::to_string(c.StartMs) + "-" + std::to_string(c.EndMs));
    return out;
  };
  EXPECT_EQ(texts(CleanLines(lines)), (std::vector<std::string>{"make all 0-9000", "ok 바다 9000-12000"}));
  TCleanOptions keep;
  keep.KeepTicking = true;
  EXPECT_EQ(texts(CleanLines(lines, keep)),
            (std::vector<std::string>{"Fri 12:00:01 0-1000", "make all 0-9000", "Fri 12:00:02 1000-2000",
                                      "Fri 12:00:03 2000-3000", "Fri 12:00:04 3000-4000", "ok 바다 9000-12000"}));
}

}  // namespace
}  // namespace tvr::text
