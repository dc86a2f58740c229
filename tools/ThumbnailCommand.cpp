// tvrtool thumbnail FILE OUT.png [--size N] [--force]: the recording's
// representative picture (RepresentativePicture.h), scaled to fit N x N with
// its shape kept, as a PNG file written whole or not at all. File managers
// run it through the .thumbnailer entry.

#include <QBuffer>
#include <QImage>
#include <charconv>

#include "tools/Commands.h"
#include "tools/OutputFile.h"
#include "tools/RepresentativePicture.h"

namespace tvr::tool {
namespace {

constexpr int kDefaultSize = 256;
// File managers ask for up to 1024 (the largest freedesktop.org thumbnail
// size); a little beyond leaves room without inviting a picture of gigabytes.
constexpr int kLargestSize = 4096;

int ParseSize(const std::string& text) {
  int size = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
  if (error != std::errc() || end != text.data() + text.size() || size < 1 || size > kLargestSize) {
    throw EToolError("--size takes a whole number of pixels from 1 to " + std::to_string(kLargestSize) + ", not \"" +
                     text + "\"");
  }
  return size;
}

// Takes --size N (or --size=N) out of args: ParseArgs knows only flags.
TArgs TakeSize(const TArgs& args, int& size) {
  TArgs rest;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (args[i] == "--size") {
      if (i + 1 == args.size()) throw EUsageError{};
      size = ParseSize(args[++i]);
    } else if (args[i].rfind("--size=", 0) == 0) {
      size = ParseSize(args[i].substr(7));
    } else {
      rest.push_back(args[i]);
    }
  }
  return rest;
}

}  // namespace

int RunThumbnail(const TArgs& args) {
  int size = kDefaultSize;
  bool force = false, yes = false;
  const std::vector<std::string> files = ParseArgs(TakeSize(args, size), 2, {{"--force", &force}, {"-y", &yes}});
  const TOutputRules rules{.Inputs = {files[0]}, .Overwrite = force || yes, .MayStream = true};
  // Refused before any decoding: a long recording takes a while.
  TOutputFile file(files[1], rules);

  const TRepresentative chosen = RepresentativePicture(files[0]);
  // Smaller pictures are enlarged too: a file manager asks for a size and
  // lays its thumbnails out by it.
  const QImage thumbnail = chosen.Picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (thumbnail.isNull() || !thumbnail.save(&buffer, "PNG")) throw EToolError("cannot make the PNG picture");
  file.Write(bytes.constData(), static_cast<size_t>(bytes.size()));
  file.Commit();
  return kExitOk;
}

}  // namespace tvr::tool
