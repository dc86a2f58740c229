#include "text/OcrEngine.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <sstream>
#include <utility>

namespace tvr::text {
namespace {

// The engine runs its networks on OpenMP threads that spin while they wait:
// on a busy machine a line took six times as long (bench/results.md). An
// engine reads one crop at a time and recordings are spread over threads
// of our own, so the engine's parallel regions are made to run on the
// thread that enters them, unless the user set OMP_THREAD_LIMIT. The
// runtime is looked up where it is: it comes with the engine's library when
// that was built with OpenMP, and is absent otherwise.
// The runtime keeps that setting for each thread: every thread that reads
// (the OCR queue's too) sets it before its first read.
void KeepOpenMpToOneThread() {
  using TSetLevels = void (*)(int);
  static const TSetLevels set = std::getenv("OMP_THREAD_LIMIT")
                                    ? nullptr
                                    : reinterpret_cast<TSetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
  thread_local bool done = false;
  if (set && !std::exchange(done, true)) set(0);
}

std::vector<std::string> SplitLanguages(const std::string& languages) {
  std::vector<std::string> out;
  std::stringstream in(languages);
  std::string one;
  while (std::getline(in, one, '+')) {
    if (!one.empty()) out.push_back(one);
  }
  return out;
}

// Where Debian puts the language data; TESSDATA_PREFIX wins when set.
std::filesystem::path DataFolder() {
  if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
  for (const char* folder :
       {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"}) {
    if (std::filesystem::exists(folder)) return folder;
  }
  return "/usr/share/tesseract-ocr/5/tessdata";
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
  return text;
}

void SetReadingVariables(tesseract::TessBaseAPI& api) {
  // Crops are whole bands of a screen: one or more lines of a block.
  api.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  api.SetVariable("debug_file", "/dev/null");
  // Screen text has its own spacing; keep what is read as it is laid out.
  api.SetVariable("preserve_interword_spaces", "1");
  api.SetVariable("user_defined_dpi", "300");
  // Crops come the right way round already (CropPrep): reading each line a
  // second time inverted, as the engine does when unsure, only costs time.
  api.SetVariable("tessedit_do_invert", "0");
}

// A line the English model read with a word below this confidence is read
// again by every language: on the real sessions Latin lines read whole came
// out at 85 to 96, Hangul lines read as Latin at 0 to 35.
constexpr float kSureConfidence = 50;

}  // namespace

std::string LanguagePackage(const std::string& language) {
  std::string name = language;
  for (char& c : name) {
    if (c == '_') c = '-';
  }
  return "tesseract-ocr-" + name;
}

TOcrEngine::TOcrEngine(const std::string& languages)
    : FApi(std::make_unique<tesseract::TessBaseAPI>()), FLanguages(languages) {
  KeepOpenMpToOneThread();
  const std::vector<std::string> list = SplitLanguages(languages);
  if (list.empty()) throw EOcrError("no OCR language given (e.g. --lang eng+kor)");
  const std::filesystem::path folder = DataFolder();
  for (const std::string& one : list) {
    if (one.find('/') != std::string::npos || one.find("..") != std::string::npos) {
      throw EOcrError("\"" + one + "\" is not a language name");
    }
    if (!std::filesystem::exists(folder / (one + ".traineddata"))) {
      throw EOcrError("the OCR language data \"" + one + "\" is missing (install the Debian package " +
                      LanguagePackage(one) + ")");
    }
  }
  // The engine's first language leads each line and the others come in
  // where it fails; led by English, the first Hangul word of a line came out
  // as Latin letters, while Korean's model, which knows Latin too, reads
  // English lines as well as English's does (bench/results.md). English goes
  // last.
  std::string order;
  for (const std::string& one : list) {
    if (one != "eng") order += (order.empty() ? "" : "+") + one;
  }
  for (const std::string& one : list) {
    if (one == "eng") order += (order.empty() ? "" : "+") + one;
  }
  if (FApi->Init(folder.c_str(), order.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
    throw EOcrError("the OCR engine could not load the languages " + languages);
  }
  SetReadingVariables(*FApi);
  // Every model of a language set reads each line, and the set's model runs
  // again where the first is unsure: with Korean and English that is twice
  // the work of English alone on every line, while most lines of a screen
  // are Latin. English alone reads first; a line it is unsure of (a Hangul
  // line comes out as Latin letters of low confidence) is read again by
  // every language (bench/results.md: half the CPU, no word lost).
  if (order != "eng" && std::find(list.begin(), list.end(), "eng") != list.end()) {
    FFirst = std::make_unique<tesseract::TessBaseAPI>();
    if (FFirst->Init(folder.c_str(), "eng", tesseract::OEM_LSTM_ONLY) != 0) {
      throw EOcrError("the OCR engine could not load the language eng");
    }
    SetReadingVariables(*FFirst);
  }
}

TOcrEngine::~TOcrEngine() {
  if (FFirst) FFirst->End();
  if (FApi) FApi->End();
}

std::string TOcrEngine::Version() { return std::string("tesseract ") + tesseract::TessBaseAPI::Version(); }

std::vector<TOcrLine> TOcrEngine::Read(const QImage& image, int lines, const std::function<bool()>& stopAsked,
                                       bool* stopped) {
  KeepOpenMpToOneThread();
  std::vector<TOcrLine> out;
  bool stop = false;
  if (stopped) *stopped = false;
  if (image.isNull() || image.format() != QImage::Format_Grayscale8) return out;
  float minWord = 100;
  if (FFirst) {
    const int failed = Recognize(*FFirst, image, lines, stopAsked, &stop, out, minWord);
    if (stop) {
      if (stopped) *stopped = true;
      return {};
    }
    if (failed == 0 && minWord >= kSureConfidence) {
      ++FFirstOnly;
      return out;
    }
    ++FAgain;
    out.clear();
  }
  Recognize(*FApi, image, lines, stopAsked, &stop, out, minWord);
  if (stop) {
    if (stopped) *stopped = true;
    return {};
  }
  return out;
}

int TOcrEngine::Recognize(tesseract::TessBaseAPI& api, const QImage& image, int lines,
                          const std::function<bool()>& stopAsked, bool* stopped, std::vector<TOcrLine>& out,
                          float& minWord) {
  minWord = 100;
  // A band one line high skips the engine's page layout.
  api.SetPageSegMode(lines == 1 ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
  api.SetImage(image.constBits(), image.width(), image.height(), 1, static_cast<int>(image.bytesPerLine()));
  // A screen full of text takes the engine seconds, more on a busy machine
  // at the lowest priority: a caller that is closing is heard between words.
  tesseract::ETEXT_DESC monitor;
  if (stopAsked) {
    monitor.cancel = [](void* asked, int) { return (*static_cast<const std::function<bool()>*>(asked))(); };
    monitor.cancel_this = const_cast<std::function<bool()>*>(&stopAsked);
  }
  const int failed = api.Recognize(stopAsked ? &monitor : nullptr);
  if (stopAsked && stopAsked()) {
    api.Clear();
    if (stopped) *stopped = true;
    return failed;
  }
  if (failed != 0) {
    api.Clear();
    return failed;
  }
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) {
    api.Clear();
    return -1;
  }
  const tesseract::PageIteratorLevel level = tesseract::RIL_TEXTLINE;
  do {
    std::unique_ptr<char[]> text(it->GetUTF8Text(level));
    if (!text) continue;
    TOcrLine line;
    line.Text = TrimRight(text.get());
    if (line.Text.empty()) continue;
    int left = 0, top = 0, right = 0, bottom = 0;
    it->BoundingBox(level, &left, &top, &right, &bottom);
    line.Box = {left, top, right - left, bottom - top};
    line.Confidence = it->Confidence(level);
    out.push_back(std::move(line));
  } while (it->Next(level));
  // The weakest word says whether the line was read surely; nothing read
  // at all is not sure (the crop holds ink).
  if (out.empty()) minWord = 0;
  std::unique_ptr<tesseract::ResultIterator> words(api.GetIterator());
  if (words) {
    do {
      if (words->Empty(tesseract::RIL_WORD)) continue;
      minWord = std::min(minWord, words->Confidence(tesseract::RIL_WORD));
    } while (words->Next(tesseract::RIL_WORD));
  }
  api.Clear();
  return 0;
}

}  // namespace tvr::text
