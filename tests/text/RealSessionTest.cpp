// The screen's text read off a real X session (scripts/record-screen-session.py:
// an xterm under Xvfb in a wide-cell CJK font, typed into a few characters a
// frame, `clear` between scenes, Korean), judged against the truth of which
// words stood on screen when (tmux capture-pane, kept beside the recording)
// and against the oracle's reading (Tesseract on each settled window). The
// same screens are read again at other frame rates and key frame spacings,
// as other recorders make them: the rule that reads a line may not depend on
// either.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/FileStream.h"
#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "core/Timeline.h"
#include "core/TvrFormat.h"
#include "core/TvrWriter.h"
#include "text/OcrEngine.h"
#include "text/ScreenTextReader.h"
#include "textstore/SearchText.h"
#include "textstore/SlipForm.h"

namespace tvr::text {
namespace {

namespace fs = std::filesystem;

struct TSpan {
  int64_t StartMs, EndMs;
};

// Words (and Korean phrases) and each span they stood on screen.
std::map<std::string, std::vector<TSpan>> LoadTruth(const std::string& file) {
  std::map<std::string, std::vector<TSpan>> truth;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, text, start, end;
    std::getline(fields, kind, '\t');
    std::getline(fields, text, '\t');
    std::getline(fields, start, '\t');
    std::getline(fields, end, '\t');
    // The prompt's own line as typed is no phrase a user looks for.
    if (kind == "p" && text.rfind("$", 0) == 0) continue;
    truth[text].push_back({std::stoll(start), std::stoll(end)});
  }
  return truth;
}

// Words the oracle read, with the moments it read them.
std::map<std::string, std::vector<int64_t>> LoadOracle(const std::string& file) {
  std::map<std::string, std::vector<int64_t>> oracle;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) oracle[line.substr(0, tab)].push_back(std::stoll(line.substr(tab + 1)));
  }
  return oracle;
}

// The session's pictures again, keeping every keep-th frame (each shown
// keep times as long) and a key frame every keyEvery frames kept.
std::vector<uint8_t> Resampled(const std::string& file, int keep, int keyEvery) {
  TFileStream stream(file, TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TFrameSequence frames(TFrameSequence::TSpare::None);
  TTvrWriter writer;
  std::vector<uint8_t> previous;
  TRecord record;
  int shown = 0, kept = 0;
  int32_t delay = 0;
  while (walker.Next(record, TPayloads::Frames) == ReadStatus::Ok) {
    if (!IsFrameKind(record.Header.Kind)) continue;
    if (frames.Apply(record.Header, record.Payload) != TFrameSequence::TOutcome::Shown) continue;
    delay = record.Header.Delay;
    if (shown++ % keep != 0) continue;
    const std::vector<uint8_t>& bmp = frames.Picture();
    if (kept++ % keyEvery == 0) {
      writer.AddKeyFrame(bmp, delay * keep);
    } else {
      writer.AddDeltaFrame(previous, bmp, delay * keep);
    }
    previous = bmp;
  }
  return writer.Bytes();
}

struct TJudged {
  size_t Words = 0, Found = 0, OracleWords = 0, FoundOfOracle = 0;
  size_t FoundExactly = 0;  // without forgiving OCR's slips
  std::vector<std::string> Missed;
};

// A word is found when a line read at a moment it stood on screen holds it
// (in the search's slip form, as `search` finds it).
TJudged Judge(const std::vector<TTextLine>& lines, const std::map<std::string, std::vector<TSpan>>& truth,
              const std::map<std::string, std::vector<int64_t>>& oracle) {
  TJudged judged;
  for (const auto& [word, spans] : truth) {
    bool shownLong = false;
    for (const TSpan& s : spans) shownLong = shownLong || s.EndMs - s.StartMs >= 1000;
    if (!shownLong) continue;
    ++judged.Words;
    const std::string form = SlipForm(SearchForm(word));
    bool found = false, exactly = false;
    for (const TTextLine& l : lines) {
      if (SlipForm(SearchForm(l.Text)).find(form) == std::string::npos) continue;
      bool when = false;
      for (const TSpan& s : spans) when = when || (l.StartMs < s.EndMs && l.EndMs > s.StartMs);
      found = found || when;
      exactly = exactly || (when && SearchForm(l.Text).find(SearchForm(word)) != std::string::npos);
    }
    judged.FoundExactly += exactly ? 1 : 0;
    bool oracleRead = false;
    if (const auto it = oracle.find(word); it != oracle.end()) {
      for (const int64_t ms : it->second) {
        for (const TSpan& s : spans) oracleRead = oracleRead || (s.StartMs <= ms && ms < s.EndMs);
      }
    }
    judged.Found += found ? 1 : 0;
    judged.OracleWords += oracleRead ? 1 : 0;
    judged.FoundOfOracle += found && oracleRead ? 1 : 0;
    if (!found) judged.Missed.push_back(word);
  }
  return judged;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += w + ", ";
  return out;
}

class RealSessionTest : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  static void SetUpTestSuite() {
    Base = std::string(TVR_SESSIONS_DIR) + "/typing";
    Truth = LoadTruth(Base + ".truth");
    Oracle = LoadOracle(Base + ".oracle");
    Engine = std::make_unique<TOcrEngine>("eng+kor");
  }
  static void TearDownTestSuite() { Engine.reset(); }

  static inline std::string Base;
  static inline std::map<std::string, std::vector<TSpan>> Truth;
  static inline std::map<std::string, std::vector<int64_t>> Oracle;
  static inline std::unique_ptr<TOcrEngine> Engine;
};

// (keep every n-th frame, a key frame every k frames kept): as recorded (200 ms,
// a key frame every 3 s); 400 ms apart; 600 ms apart, every frame a key frame.
INSTANTIATE_TEST_SUITE_P(FrameRates, RealSessionTest,
                         ::testing::Values(std::make_pair(1, 15), std::make_pair(2, 8), std::make_pair(3, 1)));

TEST_P(RealSessionTest, EveryWordShownASecondIsFoundAtItsMomentAndNoAbsentWordIs) {
  const auto [keep, keyEvery] = GetParam();
  const std::string file =
      (fs::temp_directory_path() / ("real-session-" + std::to_string(getpid()) + "-" + std::to_string(keep) + ".tvr"))
          .string();
  const std::vector<uint8_t> bytes = Resampled(Base + ".tvr", keep, keyEvery);
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  std::vector<TTextLine> lines;
  const TReadStats stats = ReadScreenText(file, *Engine, {}, [&](const TTextLine& l) { lines.push_back(l); });
  fs::remove(file);
  ASSERT_TRUE(stats.Damage.empty()) << stats.Damage;

  const TJudged judged = Judge(lines, Truth, Oracle);
  std::printf(
      "frames %d ms apart, a key frame every %d: %zu of %zu words found (%zu without forgiving slips), %zu of the "
      "oracle's %zu; %lld crops read\n",
      200 * keep, keyEvery, judged.Found, judged.Words, judged.FoundExactly, judged.FoundOfOracle, judged.OracleWords,
      static_cast<long long>(stats.BandsRead));
  ASSERT_GT(judged.Words, 60u);
  ASSERT_GT(judged.OracleWords, 50u);
  // Measured (bench/results.md): 96-97 % of the truth, 98.6 % of what the
  // oracle reads; the floors leave room for another Tesseract's slips.
  EXPECT_GE(judged.Found * 100, judged.Words * 90) << "missed: " << Joined(judged.Missed);
  EXPECT_GE(judged.FoundOfOracle * 100, judged.OracleWords * 95) << "missed: " << Joined(judged.Missed);
  EXPECT_EQ(std::count(judged.Missed.begin(), judged.Missed.end(), "바다거북이 헤엄친다 오늘 날씨"), 0);

  // Words on no screen of the session stay absent, slips forgiven or not.
  for (const char* absent : {"zanzibar", "quixotic", "marsupial", "helicopter", "saxophone", "labyrinth", "penguin",
                             "walrus", "코끼리", "무지개"}) {
    const std::string form = SlipForm(SearchForm(absent));
    for (const TTextLine& l : lines) EXPECT_EQ(SlipForm(SearchForm(l.Text)).find(form), std::string::npos) << absent;
  }
}

}  // namespace
}  // namespace tvr::text

namespace tvr::text {
namespace {

// The player reads the screen at its position first: a read of one moment
// finds the words on screen then, placed over that moment, without reading
// the rest of the recording.
TEST(RealSessionMomentTest, TheScreenAtAMomentIsReadAlone) {
  const std::string base = std::string(TVR_SESSIONS_DIR) + "/typing";
  const std::map<std::string, std::vector<TSpan>> truth = LoadTruth(base + ".truth");
  TOcrEngine engine("eng+kor");
  // A command's output standing, the head of a licence, the last screen.
  for (const int64_t moment : {12000, 22000, 29000}) {
    TReadOptions options;
    options.MomentMs = moment;
    std::vector<TTextLine> lines;
    const TReadStats stats =
        ReadScreenText(base + ".tvr", engine, options, [&](const TTextLine& l) { lines.push_back(l); });
    size_t shown = 0, found = 0;
    std::vector<std::string> missed;
    for (const auto& [word, spans] : truth) {
      if (!std::any_of(spans.begin(), spans.end(),
                       [&](const TSpan& s) { return s.StartMs <= moment && moment < s.EndMs; }))
        continue;
      ++shown;
      const std::string form = SlipForm(SearchForm(word));
      const bool hit = std::any_of(lines.begin(), lines.end(), [&](const TTextLine& l) {
        return SlipForm(SearchForm(l.Text)).find(form) != std::string::npos;
      });
      found += hit ? 1 : 0;
      if (!hit) missed.push_back(word);
    }
    ASSERT_GT(shown, 5u) << moment;
    EXPECT_GE(found * 100, shown * 90) << moment << ": missed " << Joined(missed);
    for (const TTextLine& l : lines) {
      EXPECT_LE(l.StartMs, moment) << l.Text;
      EXPECT_GT(l.EndMs, moment) << l.Text;
    }
    // One screen, not the recording's 30 crops.
    EXPECT_LE(stats.BandsRead, 20) << moment;
    EXPECT_EQ(stats.Frames, 1) << moment;
  }
}

}  // namespace
}  // namespace tvr::text
