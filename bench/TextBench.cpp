// The screen's text on a terminal session of our own: made-up words typed
// at a prompt and printed by commands, Korean lines shown by cat, the
// screen scrolling and the cursor blinking. Measures the speed of indexing
// as a multiple of real time, the pixels handed to OCR against reading
// every changed frame whole (and the time of that naive way, on a sample of
// the frames), recall of the words shown at their moment and false hits of
// words never shown.
// Also the cost of reading a recording again once it has grown.
//   tvr-bench-text [OUT.tvr]
//   tvr-bench-text --recording FILE   the same measures (but recall) on a recording made elsewhere

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <sys/resource.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/FrameSequence.h"
#include "core/RecordWalker.h"
#include "core/TvrWriter.h"
#include "image/BmpImage.h"
#include "text/CropPrep.h"
#include "text/OcrEngine.h"
#include "textstore/SearchText.h"
#include "text/IndexStore.h"

namespace {

using namespace tvr;
using Clock = std::chrono::steady_clock;

// 29 rows of 18 pixels take 522 of the 540, so the last row's letters are not cut off.
constexpr int kWidth = 960, kHeight = 540, kPitch = 18, kRows = 29;

// Writes a bottom-up 24-bit BMP: 14 bytes of file header, 40 of info header, then the pixels. A
// BMP row must be a multiple of 4 bytes long; 960 * 3 = 2880 is one, so no padding is written.
// Another width would need it unless it also divides evenly.
std::vector<uint8_t> BmpOf(const QImage& image) {
  const uint32_t stride = kWidth * 3, pixels = stride * kHeight;
  std::vector<uint8_t> out(54 + pixels, 0);
  // Stores the low n bytes of v, lowest first: 54 in four bytes becomes 36 00 00 00 in hex. Header
  // fields not put here stay 0, among them the compression, where 0 means plain pixels.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put(2, 54 + pixels, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, kWidth, 4);
  put(22, kHeight, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < kHeight; ++y) {
    // A positive height in the header means the bottom row comes first, so row y of the file is
    // row 539 - y of the image.
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(kHeight - 1 - y));
    uint8_t* o = out.data() + 54 + size_t(y) * stride;
    for (int x = 0; x < kWidth; ++x) {
      o[3 * x] = static_cast<uint8_t>(qBlue(row[x]));
      o[3 * x + 1] = static_cast<uint8_t>(qGreen(row[x]));
      o[3 * x + 2] = static_cast<uint8_t>(qRed(row[x]));
    }
  }
  return out;
}

// The truth the index is judged by: a word or line and the span, in session milliseconds, during
// which it stood on the screen.
struct TShown {
  std::string Word;
  int64_t From = 0, To = -1;  // To: when it scrolled off (-1: still there)
  bool Korean = false;
};

// A make-believe terminal that records itself. Put and Command change the lines, Frame paints them
// and adds a frame to the writer, and only Frame moves the clock. Along the way FShown notes what
// was visible and when.
class TTerminal {
 public:
  // The fixed seed makes the words, line counts and typing delays repeat from run to run. The
  // order of the draws matters as well: one more draw anywhere changes everything after it.
  TTerminal() : FRng(7) {}

  // Two to four syllables, so 4 to 12 letters. Repeats are possible; callers that need a new word
  // check for themselves.
  std::string Word() {
    static const char* syllables[] = {"ka",  "zor", "mim", "tel", "vun", "qua", "rix", "pol", "dra", "fen",
                                      "gus", "hob", "jat", "lek", "nop", "sul", "wem", "yir", "bex", "cot"};
    std::string w;
    const int n = 2 + int(FRng() % 3);
    for (int i = 0; i < n; ++i) w += syllables[FRng() % 20];
    return w;
  }

  // Paints the whole screen and records it as held for holdMs. The clock advances only at the end,
  // so text put just before the call counts as shown from this frame's start. With the cursor on,
  // there must be at least one line, as the cursor sits after the last one.
  void Frame(int32_t holdMs, bool cursor = true) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(QColor(12, 12, 12));
    QPainter p(&image);
    p.setPen(QColor(204, 204, 204));
    for (size_t i = 0; i < FLines.size(); ++i) {
      QFont font(FKorean[i] ? "NanumGothicCoding" : "DejaVu Sans Mono");
      font.setPixelSize(15);
      p.setFont(font);
      p.drawText(4, 14 + int(i) * kPitch, QString::fromStdString(FLines[i]));
    }
    if (cursor) {
      QFont font("DejaVu Sans Mono");
      font.setPixelSize(15);
      const int x = 4 + QFontMetrics(font).horizontalAdvance(QString::fromStdString(FLines.back()));
      p.fillRect(x, 2 + int(FLines.size() - 1) * kPitch, 9, 16, QColor(204, 204, 204));
    }
    p.end();
    std::vector<uint8_t> bmp = BmpOf(image);
    // The first picture has nothing to differ from and becomes a key frame. After it come 599
    // delta frames, and the 600th frame is a key frame again.
    if (FPrevious.empty() || ++FSinceKey >= 600) {
      FWriter.AddKeyFrame(bmp, holdMs);
      FSinceKey = 0;
    } else {
      FWriter.AddDeltaFrame(FPrevious, bmp, holdMs);
    }
    // Replaced only after the delta has been made, as the delta needs both the old and the new
    // picture.
    FPrevious = std::move(bmp);
    FNow += holdMs;
  }

  void Put(const std::string& text, bool korean, const std::vector<std::string>& words) {
    if (FLines.size() == kRows) {
      // Scrolling by one row: words still open in row 0 leave the screen now and get their end
      // time, and the others move up. Rows of words already gone run on below 0, and their end
      // time keeps them from being closed twice.
      for (TShownRow& s : FShown) {
        if (s.Shown.To < 0 && s.Row == 0) s.Shown.To = FNow;
        --s.Row;
      }
      FLines.erase(FLines.begin());
      FKorean.erase(FKorean.begin());
    }
    FLines.push_back(text);
    FKorean.push_back(korean);
    // Runs after the line is added, so size - 1 is its own row. A word noted with a wrong row
    // would be given a wrong end time once the screen scrolls.
    for (const std::string& w : words) FShown.push_back({{w, FNow, -1, korean}, int(FLines.size()) - 1});
  }

  // A prompt, a command typed letter by letter, its output, a pause with
  // the cursor blinking.
  void Command(const std::string& command, const std::vector<std::pair<std::string, bool>>& output,
               const std::vector<std::vector<std::string>>& outputWords, std::vector<std::string> commandWords) {
    Put("$ ", false, {});
    Frame(400);
    // The words of a command count as shown from the first keystroke, although each is complete
    // only some frames later.
    const int64_t typing = FNow;
    for (size_t n = 1; n <= command.size(); ++n) {
      FLines.back() = "$ " + command.substr(0, n);
      // One frame per letter, held 70 to 159 ms.
      Frame(70 + int(FRng() % 90));
    }
    // Has to come before the output is put: the last line is still the command here, and a later
    // scroll must find these words in FShown to move them up.
    for (const std::string& w : commandWords) FShown.push_back({{w, typing, -1, false}, int(FLines.size()) - 1});
    // No frame is painted between the lines, so the whole output and the new prompt appear at
    // once, in the first blink below.
    for (size_t i = 0; i < output.size(); ++i) Put(output[i].first, output[i].second, outputWords[i]);
    Put("$ ", false, {});
    const int blinks = 3 + int(FRng() % 4);
    for (int b = 0; b < blinks; ++b) {
      // Three to six frames of half a second, with the cursor on in the even ones and off in the
      // odd.
      Frame(500, b % 2 == 0);
    }
    // Without this, the prompt put by the next command would leave an empty one above it.
    FLines.pop_back();
    FKorean.pop_back();
    // the prompt line is typed on again by the next command
  }

  struct TShownRow {
    TShown Shown;
    int Row = 0;
  };
  std::vector<TShown> Shown() const {
    std::vector<TShown> out;
    for (const auto& s : FShown) {
      TShown one = s.Shown;
      // What is still on the screen at the end counts as shown until the end of the session.
      if (one.To < 0) one.To = FNow;
      out.push_back(one);
    }
    return out;
  }
  int64_t Now() const { return FNow; }
  TTvrWriter& Writer() { return FWriter; }
  std::mt19937& Rng() { return FRng; }

 private:
  std::mt19937 FRng;
  std::vector<std::string> FLines;
  std::vector<bool> FKorean;
  std::vector<TShownRow> FShown;
  std::vector<uint8_t> FPrevious;
  TTvrWriter FWriter;
  int FSinceKey = 0;
  int64_t FNow = 0;
};

struct TNaive {
  size_t Sample = 0, Frames = 0;
  double Seconds = 0;  // of the sample
  // Scales the sample up to all changed frames: 6 frames in 3 s out of 300 make 150 s. With
  // nothing sampled it is 0.
  double All() const { return Sample ? Seconds / double(Sample) * double(Frames) : 0; }
};

// The naive way: every changed frame's whole picture to OCR, timed on an
// even sample of the changed frames (pictures read one at a time).
TNaive TimeNaive(const std::string& file, text::TOcrEngine& engine) {
  std::vector<size_t> changed;  // ordinals of the frames that changed the picture
  // Replays the file and calls each for every picture that differs from the one before, numbered
  // from 0. It runs twice, first to count and then to time; the numbers agree because both passes
  // apply the same tests to the same file.
  auto walk = [&](const std::function<void(size_t, const std::vector<uint8_t>&)>& each) {
    TFileStream stream(file, TFileStream::Share::Shared);
    TTimeline timeline;
    TRecordWalker walker(stream, timeline);
    TFrameSequence frames;
    TRecord record;
    std::vector<uint8_t> last;
    size_t n = 0;
    while (walker.Next(record, TPayloads::Frames) == ReadStatus::Ok) {
      if (frames.Apply(record.Header.Kind, record.Payload) != TFrameSequence::TOutcome::Shown) continue;
      if (frames.Picture() == last) continue;
      last = frames.Picture();
      each(n++, last);
    }
  };
  size_t count = 0;
  walk([&](size_t, const std::vector<uint8_t>&) { ++count; });
  TNaive naive;
  naive.Frames = count;
  naive.Sample = std::min<size_t>(6, count);
  std::set<size_t> chosen;
  // Spreads the sample evenly: of 100 changed frames it takes 0, 16, 33, 50, 66 and 83. With fewer
  // than six frames it takes them all.
  for (size_t i = 0; i < naive.Sample; ++i) chosen.insert(i * count / naive.Sample);
  walk([&](size_t n, const std::vector<uint8_t>& bmp) {
    if (!chosen.count(n)) return;
    const QImage picture = LoadBmpImage(bmp.data(), bmp.size());
    const text::TPreparedCrop crop = text::PrepareCrop(text::GreyRows(picture, 0, picture.height()), {});
    // Only the reading is timed. Decoding, loading and preparing the crop are left out, so the
    // naive way is charged for nothing but OCR.
    const auto n0 = Clock::now();
    engine.Read(crop.Image);
    naive.Seconds += std::chrono::duration<double>(Clock::now() - n0).count();
  });
  return naive;
}

void PrintNaive(const TNaive& naive, int64_t mediaMs) {
  std::printf("naive (every changed frame whole, %zu of %zu timed): %.2f s a frame, %.0f s in all, %.2fx real time\n",
              naive.Sample, naive.Frames, naive.Seconds / double(std::max<size_t>(1, naive.Sample)), naive.All(),
              mediaMs / 1000.0 / std::max(1e-9, naive.All()));
}

struct TExtension {
  double Part = 0, Grown = 0, Whole = 0;  // seconds
  text::TReadStats GrownStats, WholeStats;
};

// A recording indexed while it was written (its first 60 %, the last
// record cut short), then whole: the second reading against a first
// reading of the whole.
TExtension TimeExtension(const std::string& file, text::TOcrEngine& engine, const std::filesystem::path& cache) {
  TExtension result;
  const std::filesystem::path growing = cache.string() + "-growing.tvr";
  const auto size = std::filesystem::file_size(file);
  // Opens a new store over the same directory each time, so what one build can recall from another
  // comes from the disk, not from an object kept in memory.
  auto timeBuild = [&](const std::string& path, text::TReadStats& stats) {
    const auto t0 = Clock::now();
    text::TIndexStore(cache).Build(path, text::IdentifyRecording(path), "eng+kor", engine, {}, &stats);
    return std::chrono::duration<double>(Clock::now() - t0).count();
  };
  // An empty cache makes the first build read everything it finds in the 60 % file.
  std::filesystem::remove_all(cache);
  std::filesystem::copy_file(file, growing, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(growing, size * 6 / 10);
  text::TReadStats part;
  result.Part = timeBuild(growing.string(), part);
  // The whole file goes to the same path and the cache is left alone, so this build can recall
  // what the first one read.
  std::filesystem::copy_file(file, growing, std::filesystem::copy_options::overwrite_existing);
  result.Grown = timeBuild(growing.string(), result.GrownStats);
  // With the cache emptied again, the same file is read from nothing, which gives the time to
  // compare against.
  std::filesystem::remove_all(cache);
  result.Whole = timeBuild(growing.string(), result.WholeStats);
  std::filesystem::remove_all(cache);
  std::filesystem::remove(growing);
  return result;
}

void PrintExtension(const TExtension& e, int64_t mediaMs) {
  std::printf(
      "grown from 60 %%: first 60 %% %.2f s, then the whole %.2f s (%lld crops recalled, %lld read), "
      "against %.2f s for the whole read afresh (%lld read): %.1fx real time, %.1fx faster\n",
      e.Part, e.Grown, static_cast<long long>(e.GrownStats.BandsRecalled),
      static_cast<long long>(e.GrownStats.BandsRead), e.Whole, static_cast<long long>(e.WholeStats.BandsRead),
      mediaMs / 1000.0 / std::max(1e-9, e.Grown), e.Whole / std::max(1e-9, e.Grown));
}

// A recording made elsewhere (the 1080p benchmark session): the speed of
// indexing, the pixels handed to OCR, the naive way and a grown file.
int MeasureRecording(const std::string& file) {
  const std::filesystem::path cache = std::filesystem::temp_directory_path() / "tvr-text-bench-recording";
  // An index left by an earlier run would let Build recall its results and make the speed look far
  // too good.
  std::filesystem::remove_all(cache);
  text::TOcrEngine engine("eng+kor");
  text::TReadStats stats;
  const auto t0 = Clock::now();
  const auto index = text::TIndexStore(cache).Build(file, text::IdentifyRecording(file), "eng+kor", engine, {}, &stats);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  // The length comes from the indexing itself, since a recording made elsewhere has no session
  // clock to ask.
  const int64_t mediaMs = stats.DurationMs;
  std::printf("recording: %s, %.1f s, %lld changed frames\n", file.c_str(), mediaMs / 1000.0,
              static_cast<long long>(stats.Frames));
  std::printf("ours: %.2f s wall, %.1fx real time; %lld bands read, %lld lines\n", seconds, mediaMs / 1000.0 / seconds,
              static_cast<long long>(stats.BandsRead), static_cast<long long>(stats.Lines));
  std::printf("pixels to OCR: ours %lld, every changed frame whole %lld (%.1fx fewer)\n",
              static_cast<long long>(stats.OcrPixels), static_cast<long long>(stats.ChangedFramePixels),
              double(stats.ChangedFramePixels) / double(std::max<int64_t>(1, stats.OcrPixels)));
  PrintNaive(TimeNaive(file, engine), mediaMs);
  PrintExtension(TimeExtension(file, engine, cache), mediaMs);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so this is MiB. It is the peak of the whole process, with the
  // naive and grown-file passes included.
  std::printf("peak memory: %.1f MiB\n", usage.ru_maxrss / 1024.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  if (argc > 2 && std::string(argv[1]) == "--recording") return MeasureRecording(argv[2]);
  const std::string file = argc > 1 ? argv[1] : "/tmp/tvr-text-bench.tvr";

  static const char* korean[] = {"오늘 회의는 세시에 시작합니다", "서버 점검이 끝났습니다",
                                 "바다거북이 헤엄친다",           "보고서를 내일까지 보내 주세요",
                                 "새 버전을 배포했습니다",        "고객 문의가 세 건 있습니다",
                                 "점심은 김치찌개로 합시다",      "비밀번호를 바꿔 주세요"};
  TTerminal term;
  std::set<std::string> used;
  // Draws until a word is new, so no generated word is used twice and a hit cannot be owed to an
  // earlier showing of the same one. The set is needed again for the words never shown.
  auto fresh = [&]() {
    for (;;) {
      std::string w = term.Word();
      if (used.insert(w).second) return w;
    }
  };
  int koreanNext = 0;
  for (int c = 0; c < 14; ++c) {
    std::vector<std::pair<std::string, bool>> out;
    std::vector<std::vector<std::string>> words;
    std::string command;
    std::vector<std::string> commandWords;
    // Commands 2, 5, 8 and 11 are the Korean ones; at two lines each they show the eight sentences
    // once apiece. The other ten are searches with made-up words.
    if (c % 3 == 2) {
      command = "cat notes-" + std::to_string(c) + ".txt";
      for (int i = 0; i < 2; ++i) {
        const std::string line = korean[koreanNext++ % 8];
        out.push_back({line, true});
        // The whole sentence is noted as one entry, so Korean recall is counted in lines and
        // English recall in words.
        words.push_back({line});
      }
    } else {
      const std::string a = fresh(), b = fresh();
      command = "grep " + a + " " + b + ".log";
      commandWords = {a, b};
      const int lines = 3 + int(term.Rng()() % 6);
      for (int i = 0; i < lines; ++i) {
        std::vector<std::string> ws;
        std::string line;
        const int n = 2 + int(term.Rng()() % 4);
        for (int k = 0; k < n; ++k) {
          ws.push_back(fresh());
          line += (k ? " " : "") + ws.back();
        }
        out.push_back({line, false});
        words.push_back(ws);
      }
    }
    term.Command(command, out, words, commandWords);
  }
  term.Writer().SaveToFile(file);
  const int64_t mediaMs = term.Now();

  // Our way: the index, with the crops prepared as we do and, to weigh each
  // step, without it.
  const std::filesystem::path cache = std::filesystem::temp_directory_path() / "tvr-text-bench-cache";
  const auto t0 = Clock::now();
  text::TOcrEngine engine("eng+kor");
  // Loading the engine is timed apart, because it is paid once and would otherwise burden the
  // first variant alone.
  const double init = std::chrono::duration<double>(Clock::now() - t0).count();
  struct TVariant {
    const char* Name;
    text::TCropOptions Crop;
  };
  std::vector<TVariant> variants = {{"as prepared (grey, x2, polarity, stretch)", {}}};
  // Setting this variable, to whatever value, leaves only the prepared variant. Each of the four
  // added here changes a single option, so a difference in recall can be laid to that one step.
  if (!std::getenv("TVR_BENCH_QUICK")) {
    text::TCropOptions noScale, noPolarity, noStretch, triple;
    noScale.Upscale = false;
    noPolarity.FixPolarity = false;
    noStretch.Stretch = false;
    triple.Scale = 3;
    variants.push_back({"not upscaled", noScale});
    variants.push_back({"x3", triple});
    variants.push_back({"polarity as on screen (light on dark)", noPolarity});
    variants.push_back({"contrast not stretched", noStretch});
  }
  text::TReadStats stats;
  double ours = 0;
  int englishFound = 0, english = 0, hangulFound = 0, hangul = 0, falseHits = 0, never = 0;
  for (size_t v = 0; v < variants.size(); ++v) {
    // Each variant starts from an empty cache, or it could be handed the lines read by the one
    // before.
    std::filesystem::remove_all(cache);
    text::TIndexStore store(cache);
    text::TReadOptions read;
    read.Crop = variants[v].Crop;
    text::TReadStats vStats;
    const auto t1 = Clock::now();
    const auto index = store.Build(file, text::IdentifyRecording(file), "eng+kor", engine, read, &vStats);
    const double seconds = std::chrono::duration<double>(Clock::now() - t1).count();
    int ef = 0, e = 0, hf = 0, h = 0;
    for (const TShown& s : term.Shown()) {
      bool hit = false;
      // The time counts as well as the text: for a word shown from 5000 to 9000 ms, a line found
      // starting at 5200 is a hit and one starting at 12000 is not. Both ends belong to the span.
      for (const text::TTextLine& l : index->Search(s.Word)) hit = hit || (l.StartMs >= s.From && l.StartMs <= s.To);
      (s.Korean ? h : e) += 1;
      (s.Korean ? hf : ef) += hit ? 1 : 0;
      if (v == 0 && !hit && std::getenv("TVR_BENCH_VERBOSE")) {
        std::printf("missed: %s (%lld-%lld)\n", s.Word.c_str(), (long long)s.From, (long long)s.To);
      }
    }
    std::printf("crops %-42s %6.2f s (%5.1fx real time), English %5.1f %%, Korean %5.1f %%\n", variants[v].Name,
                seconds, mediaMs / 1000.0 / seconds, 100.0 * ef / std::max(1, e), 100.0 * hf / std::max(1, h));
    // The summary and the false hits are taken from the first variant only; the others end with
    // their line in the list.
    if (v != 0) continue;
    stats = vStats;
    ours = seconds;
    englishFound = ef, english = e, hangulFound = hf, hangul = h;
    // Words never shown: made of the same syllables, and not inside any
    // word shown (those a search rightly finds inside longer tokens).
    while (never < 300) {
      const std::string w = term.Word();
      if (used.count(w)) continue;
      // Remembered even if it is rejected below, so the same word is not tried again, and a later
      // candidate inside this one is turned down too.
      used.insert(w);
      bool inside = false;
      for (const std::string& u : used) inside = inside || (u != w && u.find(w) != std::string::npos);
      if (inside) continue;
      ++never;
      // No time is checked here: the word was not shown at any moment, so a single line found is a
      // false hit. Three such words among the 300 would be 1 %.
      const bool hit = !index->Search(w).empty();
      falseHits += hit ? 1 : 0;
    }
  }

  const TNaive naive = TimeNaive(file, engine);
  // Empties the same cache directory as it goes, so it has to wait until the searches above are
  // done.
  const TExtension extension = TimeExtension(file, engine, cache);

  std::printf("session: %s, %.1f s, %d x %d, %lld changed frames\n", file.c_str(), mediaMs / 1000.0, kWidth, kHeight,
              static_cast<long long>(stats.Frames));
  std::printf("engine start (eng+kor): %.2f s\n", init);
  std::printf("ours: %.2f s wall, %.1fx real time; %lld bands read, %lld lines\n", ours, mediaMs / 1000.0 / ours,
              static_cast<long long>(stats.BandsRead), static_cast<long long>(stats.Lines));
  std::printf("pixels to OCR: ours %lld, every changed frame whole %lld (%.1fx fewer)\n",
              static_cast<long long>(stats.OcrPixels), static_cast<long long>(stats.ChangedFramePixels),
              double(stats.ChangedFramePixels) / double(std::max<int64_t>(1, stats.OcrPixels)));
  PrintNaive(naive, mediaMs);
  PrintExtension(extension, mediaMs);
  std::printf("recall: English words %d/%d (%.1f %%), Korean lines %d/%d (%.1f %%); false hits %d/%d (%.1f %%)\n",
              englishFound, english, 100.0 * englishFound / std::max(1, english), hangulFound, hangul,
              100.0 * hangulFound / std::max(1, hangul), falseHits, never, 100.0 * falseHits / never);
  std::filesystem::remove_all(cache);
  return 0;
}
