// tvrtool thumbnail FILE OUT.png [--size N] [--force]: the recording's
// representative picture (RepresentativePicture.h), scaled to fit N x N with
// its shape kept, as a PNG file written whole or not at all. File managers
// run it through the .thumbnailer entry, once per recording: it runs in a
// program of its own that loads no Qt (ToolFront.h).

#include <algorithm>
#include <charconv>
#include <iostream>

#include "pixels/AreaScale.h"
#include "pixels/PngWrite.h"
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

void PrintHelp() {
  std::cout << "usage: tvrtool thumbnail FILE OUT.png [--size N] [--force]\n\n"
               "A picture that stands for the recording, as a PNG file, made in bounded time\n"
               "whatever the recording holds:\n"
               "  - the picture on screen a third of the way in: the last key frame at or before\n"
               "    that moment and the frames after it; a recording of very many frames since\n"
               "    that key frame gets the picture they reach within a fixed amount of work\n"
               "    (counted in bytes, so it is the same picture on every machine);\n"
               "  - when that picture is nearly all one colour (a blank desktop), the first\n"
               "    picture with something in it, looked for from the start within the same\n"
               "    amount of work; when none is found, the picture at a third.\n"
               "It is scaled, larger or smaller, by area averaging to fit N x N pixels with its\n"
               "shape kept.\n\n"
               "  --size N      the size to fit, 1 to "
            << kLargestSize << " pixels (default " << kDefaultSize
            << ")\n"
               "  --force, -y   replace an existing OUT.png\n";
}

}  // namespace

int RunThumbnail(const TArgs& args) {
  const auto options = std::find(args.begin(), args.end(), "--");
  if (std::find(args.begin(), options, "--help") != options || std::find(args.begin(), options, "-h") != options) {
    PrintHelp();
    return kExitOk;
  }
  int size = kDefaultSize;
  bool force = false, yes = false;
  const std::vector<std::string> files = ParseArgs(TakeSize(args, size), 2, {{"--force", &force}, {"-y", &yes}});
  const TOutputRules rules{.Inputs = {files[0]}, .Overwrite = force || yes, .MayStream = true};
  // Refused before any decoding: a long recording takes a while.
  TOutputFile file(files[1], rules);

  const TRepresentative chosen = RepresentativePicture(files[0]);
  std::vector<uint8_t> png;
  try {
    const TBmpPixels picture(chosen.Bmp().data(), chosen.Bmp().size(), chosen.CutShort());
    const TSize whole{picture.Width(), picture.Height()};
    // Smaller pictures are enlarged too: a file manager asks for a size and
    // lays its thumbnails out by it.
    png = EncodePng(ScaleByArea(
        whole, picture.Alpha(), [&picture](int y, uint32_t* row) { picture.Row(y, row); }, FitInSquare(whole, size)));
  } catch (const EPixelsError& e) {
    throw EToolError("\"" + files[0] + "\": cannot make the thumbnail: " + e.what());
  }
  file.Write(png.data(), png.size());
  file.Commit();
  return kExitOk;
}

}  // namespace tvr::tool
