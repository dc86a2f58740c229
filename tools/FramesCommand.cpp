// tvrtool frames FILE DIR [--png] [--force]: every frame record decoded, one
// file each, into a folder that holds no frames of an earlier run.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QImage>
#include <QString>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <cerrno>
#include <cstring>
#include <optional>
#include <regex>

#include "core/BmpCheck.h"
#include "core/TempRegistry.h"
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
// And past this many files: a file of empty records can ask for millions.
constexpr int64_t kMaxFiles = 100'000;

std::string FrameName(int64_t ordinal, bool png) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%06lld.%s", static_cast<long long>(ordinal), png ? "png" : "bmp");
  return name;
}

bool IsFrameFileName(const std::string& name) {
  static const std::regex pattern(R"(frame-[0-9]{6,}\.(bmp|png))");
  return std::regex_match(name, pattern);
}

// The frames of an earlier run in dir. A folder holding them would mix two
// recordings' frames: refused, or with --force replaced once the new set is
// written. What is named like a frame but is no plain file (a link, a
// folder) is not ours to replace, whatever is asked.
std::vector<std::string> EarlierFrames(const std::filesystem::path& dir, const std::string& input, bool force) {
  std::vector<std::string> earlier;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!IsFrameFileName(name)) continue;
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    if (!S_ISREG(info.st_mode)) {
      throw EToolError("refusing to write into " + QuotedName(dir.string()) + ": " + QuotedName(name) + " is " +
                       (S_ISLNK(info.st_mode)   ? "a link"
                        : S_ISDIR(info.st_mode) ? "a folder"
                                                : "not a plain file") +
                       ", not a frame; move it away first");
    }
    if (SameFile(entry.path(), input)) {
      throw EToolError("refusing to clear " + QuotedName(dir.string()) + ": it holds the input " + QuotedName(input));
    }
    earlier.push_back(name);
  }
  if (!earlier.empty() && !force) {
    std::sort(earlier.begin(), earlier.end());
    throw EToolError(QuotedName(dir.string()) + " holds frames of an earlier run (" + earlier.front() +
                     "…); give --force (or -y) to replace them");
  }
  return earlier;
}

// This run's frames, in a hidden folder inside the output folder until the
// set is whole: a failure or a signal leaves the folder as it was, earlier
// frames and all.
class TStagedFrames {
 public:
  TStagedFrames(std::filesystem::path dir, bool png) : FDir(std::move(dir)), FPng(png) {
    std::string pattern = (FDir / TempNamePattern("frames")).string();
    const TSignalsHeld held;  // no signal between making the folder and guarding it
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      throw EToolError("cannot write into " + QuotedName(FDir.string()) + ": " + std::strerror(error));
    }
    FStage = pattern;
    FGuard.emplace(FStage, true);
  }
  ~TStagedFrames() {
    if (FStage.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(FStage, ignored);
  }
  TStagedFrames(const TStagedFrames&) = delete;
  TStagedFrames& operator=(const TStagedFrames&) = delete;

  // Frame ordinal's bytes under its name, whole or not at all; errors name
  // the frame's place in the output folder.
  void Write(int64_t ordinal, const void* data, size_t size) {
    const std::string name = FrameName(ordinal, FPng);
    const std::filesystem::path staged = FStage / name;
    const int handle = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (handle < 0) Fail(name, errno);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::write(handle, bytes + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int error = n < 0 ? errno : ENOSPC;
        ::close(handle);
        ::unlink(staged.c_str());
        Fail(name, error);
      }
      done += size_t(n);
    }
    if (::close(handle) != 0) {
      const int error = errno;
      ::unlink(staged.c_str());
      Fail(name, error);
    }
    if (FWritten.size() <= size_t(ordinal)) FWritten.resize(size_t(ordinal) + 1);
    FWritten[size_t(ordinal)] = true;
  }

  // Syncs the set, gives every frame its name in the output folder (an
  // earlier frame of the same name is replaced), then removes the earlier
  // frames this run did not replace. No signal comes between: the swap is
  // short, and half of it would mix two runs.
  void Commit(const std::vector<std::string>& earlier) {
    const TSignalsHeld held;
    const int stage = ::open(FStage.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = stage >= 0 && ::syncfs(stage) == 0;
    const int error = errno;
    if (stage >= 0) ::close(stage);
    if (!synced) throw EToolError("cannot write into " + QuotedName(FDir.string()) + ": " + std::strerror(error));
    for (size_t ordinal = 0; ordinal < FWritten.size(); ++ordinal) {
      if (!FWritten[ordinal]) continue;
      const std::string name = FrameName(int64_t(ordinal), FPng);
      if (::rename((FStage / name).c_str(), (FDir / name).c_str()) != 0) Fail(name, errno);
    }
    for (const std::string& name : earlier) {
      if (Written(name)) continue;
      const std::filesystem::path path = FDir / name;
      struct stat info {};
      if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.c_str());
    }
    ::rmdir(FStage.c_str());
    FStage.clear();
    FGuard.reset();
  }

 private:
  [[noreturn]] void Fail(const std::string& name, int error) {
    throw EToolError("cannot write " + QuotedName((FDir / name).string()) + ": " + std::strerror(error));
  }

  // This run wrote a frame of that name (frame-NNNNNN.bmp or .png).
  bool Written(const std::string& name) const {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.substr(dot + 1) != (FPng ? "png" : "bmp")) return false;
    int64_t ordinal = -1;
    const auto [end, error] = std::from_chars(name.data() + 6, name.data() + dot, ordinal);
    return error == std::errc() && end == name.data() + dot && ordinal >= 0 && size_t(ordinal) < FWritten.size() &&
           FWritten[size_t(ordinal)] && FrameName(ordinal, FPng) == name;
  }

  std::filesystem::path FDir;
  bool FPng = false;
  std::filesystem::path FStage;
  std::optional<TTempGuard> FGuard;
  // A bit a frame, by ordinal: a run of millions of frames keeps no name of
  // each.
  std::vector<bool> FWritten;
};

// Frames times the first picture's size: what the BMP files come to.
void CheckOutputSize(TRecordingWalk& walk, bool force) {
  // The walk's own index, extended to the end now: the walk then reads no
  // header again.
  TTimeline& timeline = walk.Timeline();
  TFileStream& stream = walk.File();
  timeline.Extend(stream);
  const int64_t frames = int64_t(timeline.FrameRecords());
  if (frames > kMaxFiles && !force) {
    throw EToolError(std::to_string(frames) +
                     " frames would make as many files; give --force (or -y) to write them all");
  }
  if (timeline.KeyFrames().empty()) return;
  TRecordWalker first(stream, timeline);
  first.SetNextIndex(timeline.KeyFrames().front());
  TRecord record;
  if (first.Next(record) != ReadStatus::Ok) return;
  TFrameJudge judge;
  judge.Apply(record);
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
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    throw EToolError(QuotedName(dir.string()) + " is not a directory");
  }
  CheckOutputSize(walk, force);
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!std::filesystem::is_directory(dir)) {
    throw EToolError("cannot make directory " + QuotedName(dir.string()) + (error ? ": " + error.message() : ""));
  }
  const std::vector<std::string> earlier = EarlierFrames(dir, input, force);
  SweepStaleTemps(dir.string());
  TStagedFrames staged(dir, png);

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
    // The bytes exactly as decoded, where they are a picture (an empty image
    // of a frame that did not fail is an empty file); as PNG, the picture
    // itself. A frame that failed writes nothing.
    if (!png && (judge.Shown() || (image.Size() == 0 && why.empty()))) {
      staged.Write(ordinal, image.Data(), size_t(image.Size()));
    } else if (png && judge.Shown()) {
      const QImage picture = LoadBmpImage(image.Data(), size_t(image.Size()), judge.CutShort());
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      if (!picture.save(&buffer, "PNG")) throw EToolError("cannot make a PNG of frame " + std::to_string(ordinal));
      staged.Write(ordinal, bytes.constData(), size_t(bytes.size()));
    }
    if (!why.empty())
      report(record.Offset, QuotedName(input) + ": frame " + std::to_string(ordinal) + " at byte " +
                                std::to_string(record.Offset) + ": " + why);
  }
  progress.Clear();
  staged.Commit(earlier);
  if (walk.Fault())
    report(walk.Fault()->Offset,
           QuotedName(input) + ": at byte " + std::to_string(walk.Fault()->Offset) + ": " + walk.Fault()->Text);
  if (problems.More() > 0) std::cerr << "… and " << Thousands(problems.More()) << " more\n";
  return problems.Empty() ? kExitOk : kExitDamaged;
}

}  // namespace tvr::tool
