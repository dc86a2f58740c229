// tvrtool frames FILE DIR [--png]: every frame record decoded, one file each.

#include <QImage>
#include <QString>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "core/BmpCheck.h"
#include "image/BmpImage.h"
#include "core/Compress.h"
#include "core/DesktopUnZip.h"
#include "tools/Commands.h"
#include "tools/RecordingWalk.h"

namespace tvr::tool {
namespace {

std::filesystem::path FramePath(const std::filesystem::path& dir, int64_t ordinal, bool png) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06lld.%s", static_cast<long long>(ordinal), png ? "png" : "bmp");
  return dir / name;
}

void WriteBytes(const std::filesystem::path& path, const TMemoryStream& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::streamsize>(bytes.Size()));
  out.close();
  if (!out) throw EToolError("cannot write \"" + path.string() + "\"");
}

// Writes the frame in hand; returns why it cannot be had, or an empty string.
std::string WriteFrame(const TMemoryStream& image, const std::filesystem::path& path, bool png) {
  if (!png) {
    // Bytes exactly as decoded; an empty image is an empty file.
    if (image.Size() > 0) {
      const TBmpCheck check = CheckBmp(image.Data(), static_cast<size_t>(image.Size()));
      if (!check.Ok()) return check.Error;
    }
    WriteBytes(path, image);
    return {};
  }
  if (image.Size() == 0) return {};  // no picture, no file
  QImage picture;
  try {
    picture = LoadBmpImage(image.Data(), static_cast<size_t>(image.Size()));
  } catch (const EBmpError& e) {
    return e.what();
  }
  if (!picture.save(QString::fromStdString(path.string()), "PNG")) {
    throw EToolError("cannot write \"" + path.string() + "\"");
  }
  return {};
}

}  // namespace

int RunFrames(const TArgs& args) {
  bool png = false;
  const std::vector<std::string> plain = ParseArgs(args, 2, {{"--png", &png}});
  TRecordingWalk walk(plain[0]);
  const std::filesystem::path dir(plain[1]);
  if (std::filesystem::exists(dir) && !std::filesystem::is_directory(dir)) {
    throw EToolError("\"" + dir.string() + "\" is not a directory");
  }
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!std::filesystem::is_directory(dir)) {
    throw EToolError("cannot make directory \"" + dir.string() + "\"" + (error ? ": " + error.message() : ""));
  }

  TDesktopUnZip unzip;
  TRecord record;
  int64_t ordinal = 0;
  bool failed = false;
  while (walk.Next(record)) {
    if (!IsFrameKind(record.Header.Kind)) continue;
    ++ordinal;
    std::string why;
    try {
      unzip.DecodePayload(record.Header.Kind, record.Payload.data(), static_cast<int64_t>(record.Payload.size()));
      why = WriteFrame(unzip.Frame(), FramePath(dir, ordinal, png), png);
    } catch (const EDecompressionError& e) {
      why = e.what();
    }
    if (!why.empty()) {
      std::cerr << "frame " << ordinal << " at byte " << record.Offset << ": " << why << '\n';
      failed = true;
    }
  }
  if (walk.Fault()) {
    std::cerr << "at byte " << walk.Fault()->Offset << ": " << walk.Fault()->Text << '\n';
    failed = true;
  }
  return failed ? kExitDamaged : kExitOk;
}

}  // namespace tvr::tool
