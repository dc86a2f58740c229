#include "text/OcrEngine.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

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
  // Crops are whole bands of a screen: one or more lines of a block.
  FApi->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
  FApi->SetVariable("debug_file", "/dev/null");
  // Screen text has its own spacing; keep what is read as it is laid out.
  FApi->SetVariable("preserve_interword_spaces", "1");
  FApi->SetVariable("user_defined_dpi", "300");
  // Crops come the right way round already (CropPrep): reading each line a
  // second time inverted, as the engine does when unsure, only costs time.
  FApi->SetVariable("tessedit_do_invert", "0");
}

TOcrEngine::~TOcrEngine() {
  if (FApi) FApi->End();
}

std::string TOcrEngine::Version() { return std::string("tesseract ") + tesseract::TessBaseAPI::Version(); }

std::vector<TOcrLine> TOcrEngine::Read(const QImage& image, int lines, const std::function<bool()>& stopAsked,
                                       bool* stopped) {
  KeepOpenMpToOneThread();
  std::vector<TOcrLine> out;
  if (stopped) *stopped = false;
  if (image.isNull() || image.format() != QImage::Format_Grayscale8) return out;
  // A band one line high skips the engine's page layout.
  FApi->SetPageSegMode(lines == 1 ? tesseract::PSM_SINGLE_LINE : tesseract::PSM_SINGLE_BLOCK);
  FApi->SetImage(image.constBits(), image.width(), image.height(), 1, static_cast<int>(image.bytesPerLine()));
  // A screen full of text takes the engine seconds, more on a busy machine
  // at the lowest priority: a caller that is closing is heard between words.
  tesseract::ETEXT_DESC monitor;
  if (stopAsked) {
    monitor.cancel = [](void* asked, int) { return (*static_cast<const std::function<bool()>*>(asked))(); };
    monitor.cancel_this = const_cast<std::function<bool()>*>(&stopAsked);
  }
  const int failed = FApi->Recognize(stopAsked ? &monitor : nullptr);
  if (stopAsked && stopAsked()) {
    FApi->Clear();
    if (stopped) *stopped = true;
    return out;
  }
  if (failed != 0) return out;
  std::unique_ptr<tesseract::ResultIterator> it(FApi->GetIterator());
  if (!it) return out;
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
  FApi->Clear();
  return out;
}

}  // namespace tvr::text
