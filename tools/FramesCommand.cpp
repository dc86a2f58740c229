// tvrtool frames FILE DIR [--png] [--force]: every frame record decoded, one
// file each, into a folder that holds no frames of an earlier run.

#include <QBuffer>
#include <QImage>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>

#include "core/BmpCheck.h"
#include "image/BmpImage.h"
#include "tools/Commands.h"
#include "tools/FrameJudge.h"
#include "tools/OutputFile.h"
#include "tools/Progress.h"
#include "tools/RecordingWalk.h"

namespace tvr::tool {
namespace {

// Past this many times the recording's size, and a gigabyte, the frames are
// written only when asked for with --force: a small file of tiny deltas on a
// large screen can make terabytes of pictures.
constexpr int64_t kOutputMultiple = 64;
constexpr int64_t kOutputFloor = int64_t(1) << 30;

std::filesystem::path FramePath(const std::filesystem::path& dir, int64_t ordinal, bool png) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06lld.%s", static_cast<long long>(ordinal), png ? "png" : "bmp");
  return dir / name;
}

bool IsFrameFileName(const std::string& name) {
  static const std::regex pattern(R"(frame-[0-9]{6,}\.(bmp|png))");
  return std::regex_match(name, pattern);
}

// A folder holding frames of an earlier run would mix two recordings'
// frames where this run writes none: refuse it, or with --force clear those
// frames (and nothing else) first.
void ClearEarlierFrames(const std::filesystem::path& dir, const std::string& input, bool force) {
  std::vector<std::filesystem::path> earlier;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (IsFrameFileName(entry.path().filename().string())) earlier.push_back(entry.path());
  }
  if (earlier.empty()) return;
  if (!force) {
    throw EToolError("\"" + dir.string() + "\" holds frames of an earlier run (" + earlier.front().filename().string() +
                     "…); give --force (or -y) to replace them");
  }
  for (const auto& path : earlier) {
    if (SameFile(path, input)) {
      throw EToolError("refusing to clear \"" + dir.string() + "\": it holds the input \"" + input + "\"");
    }
  }
  for (const auto& path : earlier) {
    std::error_code error;
    std::filesystem::remove(path, error);  // a link goes, not what it points to
    if (error) throw EToolError("cannot remove \"" + path.string() + "\": " + error.message());
  }
}

// Frames times the first picture's size: what the BMP files come to.
void CheckOutputSize(TRecordingWalk& walk, bool force) {
  // The walk's own index, extended to the end now: the walk then reads no
  // header again.
  TTimeline& timeline = walk.Timeline();
  TFileStream& stream = walk.File();
  timeline.Extend(stream);
  if (timeline.KeyFrames().empty()) return;
  TRecordWalker first(stream, timeline);
  first.SetNextIndex(timeline.KeyFrames().front());
  TRecord record;
  if (first.Next(record) != ReadStatus::Ok) return;
  TFrameJudge judge;
  judge.Apply(record);
  int64_t frames = 0;
  for (size_t i = 0; i < timeline.Count(); ++i) frames += IsFrameKind(timeline[i].Header.Kind) ? 1 : 0;
  const int64_t estimate = frames * judge.Image().Size();
  const int64_t allowed = std::max(kOutputFloor, kOutputMultiple * stream.Size());
  if (estimate > allowed && !force) {
    throw EToolError(std::to_string(frames) + " frames of " + std::to_string(judge.Image().Size()) +
                     " bytes would write about " + std::to_string(estimate >> 20) +
                     " MiB; give --force (or -y) to write them all");
  }
}

}  // namespace

int RunFrames(const TArgs& args) {
  bool png = false, force = false, yes = false;
  const std::vector<std::string> plain = ParseArgs(args, 2, {{"--png", &png}, {"--force", &force}, {"-y", &yes}});
  force = force || yes;
  const std::string& input = plain[0];
  TRecordingWalk walk(input);
  const std::filesystem::path dir(plain[1]);
  if (std::filesystem::exists(dir) && !std::filesystem::is_directory(dir)) {
    throw EToolError("\"" + dir.string() + "\" is not a directory");
  }
  CheckOutputSize(walk, force);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!std::filesystem::is_directory(dir)) {
    throw EToolError("cannot make directory \"" + dir.string() + "\"" + (error ? ": " + error.message() : ""));
  }
  ClearEarlierFrames(dir, input, force);

  const TOutputRules rules{{input}, false};
  TFrameJudge judge;
  TRecord record;
  int64_t ordinal = 0;
  TProblemList problems;
  TProgressLine progress("frames", 0);
  const double size = static_cast<double>(std::max<int64_t>(1, walk.FileSize()));
  auto report = [&](int64_t offset, const std::string& text) {
    if (problems.Count() < int64_t(TProblemList::kKept)) {
      progress.Clear();
      std::cerr << text << '\n';
    }
    problems.Add(offset, text);
  };
  while (walk.Next(record)) {
    progress.Update(static_cast<double>(record.Offset) / size, static_cast<double>(record.StartMs));
    if (!IsFrameKind(record.Header.Kind)) continue;
    ++ordinal;
    const std::string why = judge.Apply(record);
    const TMemoryStream& image = judge.Image();
    const std::filesystem::path path = FramePath(dir, ordinal, png);
    // The bytes exactly as decoded, where they are a picture (an empty image
    // is an empty file); as PNG, the picture itself.
    if (!png && (judge.Shown() || image.Size() == 0)) {
      WriteWholeFile(path, rules, image.Data(), size_t(image.Size()));
    } else if (png && judge.Shown()) {
      const QImage picture = LoadBmpImage(image.Data(), size_t(image.Size()), judge.CutShort());
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      if (!picture.save(&buffer, "PNG")) throw EToolError("cannot make a PNG of frame " + std::to_string(ordinal));
      WriteWholeFile(path, rules, bytes.constData(), size_t(bytes.size()));
    }
    if (!why.empty())
      report(record.Offset,
             "frame " + std::to_string(ordinal) + " at byte " + std::to_string(record.Offset) + ": " + why);
  }
  progress.Clear();
  if (walk.Fault())
    report(walk.Fault()->Offset, "at byte " + std::to_string(walk.Fault()->Offset) + ": " + walk.Fault()->Text);
  if (problems.More() > 0) std::cerr << "… and " << Thousands(problems.More()) << " more\n";
  return problems.Empty() ? kExitOk : kExitDamaged;
}

}  // namespace tvr::tool
