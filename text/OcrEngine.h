#pragma once
// Lines of text in a picture, through Tesseract's C++ API. One engine per
// thread: an engine is not safe to share.

#include <QImage>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "textstore/TextLine.h"

namespace tesseract {
class TessBaseAPI;
}

namespace tvr::text {

// The OCR engine cannot start: language data missing, or a bad language.
class EOcrError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The Debian package that carries a language's data ("kor" → tesseract-ocr-kor).
std::string LanguagePackage(const std::string& language);

struct TOcrWord {
  TBox Box;
  float Confidence = 0;
};

struct TOcrLine {
  std::string Text;
  TBox Box;  // in the image handed in
  float Confidence = 0;
};

class TOcrEngine {
 public:
  // languages: Tesseract's form, "eng+kor". Throws EOcrError naming the
  // package to install when a language's data is missing.
  explicit TOcrEngine(const std::string& languages);
  ~TOcrEngine();
  TOcrEngine(const TOcrEngine&) = delete;
  TOcrEngine& operator=(const TOcrEngine&) = delete;

  // The languages it was made with: another engine for another thread
  // is made with the same.
  const std::string& Languages() const { return FLanguages; }

  // The engine's library and its version, as "tesseract 5.5.0".
  static std::string Version();

  // image: 8-bit grey, dark text on a light ground; lines: 1 when it is
  // known to hold a single line of text, 0 when not known. stopAsked, when
  // given, is asked again and again while the engine works; once it says
  // yes the read is abandoned and nothing is returned (*stopped is set).
  std::vector<TOcrLine> Read(const QImage& image, int lines = 0, const std::function<bool()>& stopAsked = {},
                             bool* stopped = nullptr);

  // Crops read by the English model alone and found sure, and those read
  // again with every language (counted since the engine was made).
  int64_t ReadFirstOnly() const { return FFirstOnly; }
  int64_t ReadAgain() const { return FAgain; }

 private:
  // One model set read with; 0 when nothing failed. Fills lines; minWord:
  // the lowest confidence of a word of it (100 when none).
  int Recognize(tesseract::TessBaseAPI& api, const QImage& image, int lines, const std::function<bool()>& stopAsked,
                bool* stopped, std::vector<TOcrLine>& out, float& minWord);

  std::unique_ptr<tesseract::TessBaseAPI> FApi;    // every language asked for
  std::unique_ptr<tesseract::TessBaseAPI> FFirst;  // English alone, when others were asked for too; else null
  std::string FLanguages;
  int64_t FFirstOnly = 0, FAgain = 0;
};

}  // namespace tvr::text
