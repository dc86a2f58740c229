// The screen's text read off recordings of rendered text: what is read,
// when it appeared and went, and how little of the screen OCR is given.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "text/OcrEngine.h"
#include "text/ScreenTextReader.h"
#include "textstore/SearchText.h"
#include "text/TextScenes.h"

namespace tvr::text {
namespace {

std::string Dump(const std::vector<TTextLine>& lines) {
  std::string out;
  for (const TTextLine& l : lines) {
    out += std::to_string(l.StartMs) + "-" + std::to_string(l.EndMs) + " [" + std::to_string(l.Box.X) + "," +
           std::to_string(l.Box.Y) + "," + std::to_string(l.Box.W) + "," + std::to_string(l.Box.H) + "] " + l.Text +
           "\n";
  }
  return out;
}

// The first line read that holds words and appeared at from or later.
const TTextLine* Holding(const std::vector<TTextLine>& lines, const std::string& words, int64_t from = 0) {
  for (const TTextLine& l : lines) {
    if (l.StartMs >= from && SearchForm(l.Text).find(SearchForm(words)) != std::string::npos) return &l;
  }
  return nullptr;
}

class ScreenTextTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto rec = test::SessionRecording();
    Times = test::MakeSession(rec);
    File = (std::filesystem::temp_directory_path() / ("screen-text-" + std::to_string(getpid()) + ".tvr")).string();
    rec.Save(File);
    TOcrEngine engine("eng+kor");
    Stats = ReadScreenText(File, engine, {}, [](const TTextLine& l) { Lines.push_back(l); });
  }
  static void TearDownTestSuite() { std::filesystem::remove(File); }

  static inline std::string File;
  static inline test::TSessionTimes Times;
  static inline TReadStats Stats;
  static inline std::vector<TTextLine> Lines;
};

TEST_F(ScreenTextTest, TypedCommandIsReadOnceItSettledWithItsMoment) {
  const TTextLine* line = Holding(Lines, "zephyrine quokka");
  ASSERT_NE(line, nullptr) << Dump(Lines);
  // The line read is the one that stood after the last letter, until the key
  // frame took it away.
  EXPECT_EQ(line->StartMs, Times.TypedFrom + 60 * 20) << Dump(Lines);
  EXPECT_EQ(line->EndMs, Times.SecondScreen) << Dump(Lines);
  EXPECT_NEAR(line->Box.Y, 32, 6);
  EXPECT_GT(line->Confidence, 50);
  // Keystrokes are not read one by one: every line with the command holds
  // all of it.
  for (const TTextLine& l : Lines) {
    const std::string form = SearchForm(l.Text);
    if (form.find("echo") != std::string::npos) {
      EXPECT_NE(form.find("quokka"), std::string::npos) << l.Text;
    }
  }
}

TEST_F(ScreenTextTest, EveryLineOfBothScreensIsReadAtItsMoment) {
  struct TCase {
    const char* Words;
    int64_t Start, End;
  };
  const TCase cases[] = {
      {"$ ls", 0, Times.SecondScreen},
      {"바다거북이 헤엄친다", Times.KoreanShown, Times.SecondScreen},
      {"/home/user/invoice_2291_final.txt", Times.SecondScreen, Times.Cleared},
      {"quick brown", Times.SecondScreen, Times.Cleared},
      {"바 다 거 북 이", Times.SecondScreen, Times.Cleared},
      {"cost-plus * rate", Times.SecondScreen, Times.Cleared},
  };
  for (const TCase& c : cases) {
    const TTextLine* line = Holding(Lines, c.Words, c.Start);
    ASSERT_NE(line, nullptr) << c.Words << "\n" << Dump(Lines);
    EXPECT_EQ(line->StartMs, c.Start) << c.Words;
    EXPECT_EQ(line->EndMs, c.End) << c.Words;
  }
  EXPECT_EQ(Holding(Lines, "xylophonic"), nullptr);
  EXPECT_EQ(Stats.DurationMs, Times.End);
  EXPECT_TRUE(Stats.Damage.empty());
}

TEST_F(ScreenTextTest, OcrIsGivenFarLessThanEveryChangedFrame) {
  EXPECT_GT(Stats.Frames, 20);
  EXPECT_LT(Stats.BandsRead, 12) << Dump(Lines);
  EXPECT_LT(Stats.OcrPixels * 10, Stats.ChangedFramePixels);
}

TEST(ScreenTextInWindows, ALineBesideAClockInAnotherWindowSettlesAndIsReadAlone) {
  // A terminal and a clock in windows of their own on a desktop, on the same
  // rows: the clock ticks twice a second while a command is typed and after.
  test::TTextRecording rec(640, 120, QColor(70, 110, 160), QColor(230, 230, 230));
  test::TTextItem terminal, clockWindow;
  terminal.Window = QRect(10, 10, 380, 100);
  terminal.WindowGround = QColor(30, 30, 30);
  clockWindow.Window = QRect(420, 10, 200, 40);
  clockWindow.WindowGround = QColor(45, 45, 45);
  int64_t now = 0;
  auto screen = [&](const QString& typed) {
    const QString clock = QString("12:00:%1").arg(now / 500, 2, 10, QChar('0'));
    return std::vector<test::TTextItem>{terminal, clockWindow, {"$ " + typed, 20, 34}, {clock, 430, 34}};
  };
  const QString command = "echo zephyrine quokka";
  for (qsizetype n = 0; n <= command.size(); ++n) {
    rec.Show(screen(command.left(n)), 120);
    now += 120;
  }
  const int64_t typed = now - 120;  // the last letter
  for (int i = 0; i < 12; ++i) {
    rec.Show(screen(command), 500);
    now += 500;
  }
  const std::string file =
      (std::filesystem::temp_directory_path() / ("windows-" + std::to_string(getpid()) + ".tvr")).string();
  rec.Save(file);
  TOcrEngine engine("eng+kor");
  std::vector<TTextLine> lines;
  ReadScreenText(file, engine, {}, [&](const TTextLine& l) { lines.push_back(l); });
  std::filesystem::remove(file);

  const TTextLine* line = Holding(lines, "zephyrine quokka");
  ASSERT_NE(line, nullptr) << Dump(lines);
  EXPECT_EQ(line->StartMs, typed) << Dump(lines);
  EXPECT_EQ(line->EndMs, now) << Dump(lines);
  EXPECT_EQ(SearchForm(line->Text).find("12:00"), std::string::npos) << Dump(lines);
  EXPECT_LT(line->Box.X + line->Box.W, 390) << Dump(lines);
  // Typed and standing, the command is read once: neither the ticks nor the
  // keystrokes make more readings of it.
  int readings = 0;
  for (const TTextLine& l : lines) readings += SearchForm(l.Text).find("echo") != std::string::npos ? 1 : 0;
  EXPECT_EQ(readings, 1) << Dump(lines);
}

// Words that come and go one after another: each is handed on once no later
// read could join it, while the walk goes on, and a caller that stops the
// walk is heard after each read.
TEST(ScreenTextWalk, LinesAreHandedOnWhileTheRestIsReadAndAStopIsHeardAfterEachRead) {
  test::TTextRecording rec(320, 40, QColor(250, 250, 250), QColor(20, 20, 20));
  const char* words[] = {"marmalade", "lighthouse", "quokka", "zephyrine"};
  for (const char* word : words) {
    rec.Show({{word, 8, 24}}, 1000);
    rec.Show({}, 2000);
  }
  const std::string file =
      (std::filesystem::temp_directory_path() / ("screen-walk-" + std::to_string(getpid()) + ".tvr")).string();
  rec.Save(file);
  TOcrEngine engine("eng");

  int progressCalls = 0;
  std::map<std::string, int> handedAt;  // the progress calls made before each word was handed on
  TReadOptions options;
  options.Progress = [&](double, int64_t) {
    ++progressCalls;
    return true;
  };
  ReadScreenText(file, engine, options, [&](const TTextLine& l) { handedAt[SearchForm(l.Text)] = progressCalls; });
  // The last ones have no later walking to be handed on before.
  for (const char* word : {"marmalade", "lighthouse"}) {
    ASSERT_TRUE(handedAt.count(word)) << word;
    EXPECT_LT(handedAt[word], progressCalls) << word << " was handed on only at the end";
  }

  options.Progress = [](double, int64_t) { return false; };
  const TReadStats stopped = ReadScreenText(file, engine, options, [](const TTextLine&) {});
  EXPECT_EQ(stopped.BandsRead, 1) << "the walk goes on after it was stopped";

  // Asked while the engine reads its first crop: that read is dropped and
  // the walk ends there, with nothing handed on.
  int asked = 0;
  TReadOptions closing;
  closing.StopAsked = [&] { return ++asked > 3; };
  std::vector<TTextLine> handed;
  const TReadStats abandoned = ReadScreenText(file, engine, closing, [&](const TTextLine& l) { handed.push_back(l); });
  EXPECT_TRUE(abandoned.Stopped);
  EXPECT_LE(abandoned.BandsRead, 1);
  EXPECT_TRUE(handed.empty()) << handed.front().Text;
  EXPECT_GT(asked, 3);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace tvr::text
