// tvrtool info FILE [--json]: what a recording holds and what is wrong with it.

#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <vector>

#include "core/BmpCheck.h"
#include "core/Compress.h"
#include "core/DesktopUnZip.h"
#include "tools/Commands.h"
#include "tools/LostSpanText.h"
#include "tools/OutputFile.h"
#include "tools/RecordingWalk.h"

namespace tvr::tool {
namespace {

// Voice payloads are 65-byte GSM 6.10 blocks of 320 samples at 8000 Hz.
constexpr double kVoiceBytesPerSecond = 1625.0;

// Taken from the first key frame's bitmap header, once CheckBmp has accepted it.
struct TImageFacts {
  int Width = 0, Height = 0, BitCount = 0;
};

// Filled by Survey and then only read, so the text and the JSON report the same numbers. An Image
// without a value means the first key frame gave no usable bitmap, or that there was no key frame.
struct TInfo {
  int64_t FileSize = 0;
  int64_t Records = 0, KeyFrames = 0, DeltaFrames = 0, Voice = 0, Unknown = 0;
  int64_t DurationMs = 0;  // with the estimated time of the damaged spans
  int64_t VoiceBytes = 0;
  int64_t Spans = 0, LostBytes = 0, LostMs = 0;
  std::optional<TImageFacts> Image;
  TProblemList Problems;
};

// One pass over the records gathers the counts; the timeline's totals are read afterwards. Only
// the first key frame is decoded, so damage inside later frames is not noticed here.
TInfo Survey(const std::string& fileName) {
  TRecordingWalk walk(fileName);
  TInfo info;
  info.FileSize = walk.FileSize();
  bool imageLooked = false;
  TRecord record;
  while (walk.Next(record)) {
    const TRecordHeader& h = record.Header;
    ++info.Records;
    if (h.Delay < 0) info.Problems.AddMade(record.Offset, [&] { return NegativeDelayText(h.Delay); });
    if (h.Kind == rkKeyFrame) {
      ++info.KeyFrames;
      // Marked as looked at before decoding, so a first key frame that fails is reported once and
      // no later one is tried in its place.
      if (imageLooked) continue;
      imageLooked = true;
      TDesktopUnZip unzip;
      std::string error;
      // A decoding error becomes a problem in the list, and the walk goes on counting. The decoder
      // is a fresh one, which is enough because a key frame needs no earlier image.
      try {
        unzip.DecodeRecord(h, record.Payload.data(), static_cast<int64_t>(record.Payload.size()));
      } catch (const EDecompressionError& e) {
        error = e.what();
      }
      if (error.empty()) {
        const TBmpCheck bmp = CheckBmp(unzip.Frame().Data(), static_cast<size_t>(unzip.Frame().Size()));
        if (bmp.Ok()) info.Image = TImageFacts{bmp.Info.Width, bmp.Info.Height, bmp.Info.BitCount};
        // An image of no bytes gets its own wording in place of whatever CheckBmp says about it.
        // When the bitmap is good, bmp.Error leaves nothing to report.
        error = unzip.Frame().Size() == 0 ? "empty image" : bmp.Error;
      }
      if (!error.empty()) info.Problems.Add(record.Offset, "first key frame does not decode: " + error);
    } else if (h.Kind == rkDeltaFrame) {
      ++info.DeltaFrames;
    } else if (h.Kind == rkVoice) {
      ++info.Voice;
      // Summed from the headers; the voice is not decoded, so its length is worked out from bytes
      // alone.
      info.VoiceBytes += h.Size;
    } else {
      ++info.Unknown;
      info.Problems.AddMade(record.Offset, [&] { return "record of unknown kind " + std::to_string(h.Kind); });
    }
  }
  // Asked after the loop, since the fault is what ended the walk. It and the damaged spans are
  // thus added after the problems of single records, whatever their offsets.
  if (walk.Fault()) info.Problems.Add(walk.Fault()->Offset, walk.Fault()->Text);
  // The timeline's length: a negative Delay waits nothing, as in playback;
  // damaged spans the walk passed over count their estimated time.
  const TTimeline& timeline = walk.Timeline();
  // Read once the walk is over, when the timeline has taken in all the walk covered.
  info.DurationMs = timeline.DurationMs();
  info.Spans = int64_t(timeline.LostSpans().size());
  info.LostBytes = timeline.LostBytes();
  info.LostMs = timeline.LostMs();
  for (size_t i = 0; i < timeline.LostSpans().size(); ++i) {
    info.Problems.Add(timeline.LostSpans()[i].Offset, LostSpanText(timeline, i));
  }
  return info;
}

void PrintText(const std::string& fileName, const TInfo& info) {
  // Holds only fixed words and numbers, with snprintf keeping to its size. The file name, which
  // can be of any length, goes straight to the stream.
  char line[256];
  // Escape and newline bytes in a name would reach the terminal: quoted.
  const bool plain = std::none_of(fileName.begin(), fileName.end(),
                                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  std::cout << (plain ? fileName : QuotedName(fileName)) << ": " << info.FileSize << " bytes, " << info.Records
            << " records\n";
  std::snprintf(line, sizeof line,
                "  key frames      %lld\n  delta frames    %lld\n  voice records   %lld\n  unknown kinds   %lld\n",
                (long long)info.KeyFrames, (long long)info.DeltaFrames, (long long)info.Voice, (long long)info.Unknown);
  std::cout << line;
  std::snprintf(line, sizeof line, "duration          %.3f s (%lld ms)\n", info.DurationMs / 1000.0,
                (long long)info.DurationMs);
  std::cout << line;
  // Left out for a recording without lost spans. The recovered time is the duration less the
  // estimate: 60000 ms with 5000 ms lost prints 55.000 s.
  if (info.Spans > 0) {
    std::snprintf(line, sizeof line,
                  "damaged spans     %lld passed over: %lld bytes, about %.3f s of the duration (recovered: %.3f s)\n",
                  (long long)info.Spans, (long long)info.LostBytes, info.LostMs / 1000.0,
                  (info.DurationMs - info.LostMs) / 1000.0);
    std::cout << line;
  }
  if (info.Image) {
    std::cout << "image             " << info.Image->Width << " x " << info.Image->Height << ", "
              << info.Image->BitCount << " bit\n";
  } else {
    std::cout << "image             none\n";
  }
  // Bytes over the constant rate: 16250 bytes print as 10.000 s.
  std::snprintf(line, sizeof line, "voice             %.3f s\n", info.VoiceBytes / kVoiceBytesPerSecond);
  std::cout << line;
  if (info.Problems.Empty()) std::cout << "problems          none\n";
  // The list keeps a limited number of texts, and the line after it tells how many more were
  // found.
  for (const TProblem& p : info.Problems.Kept()) std::cout << "problem at byte " << p.Offset << ": " << p.Text << '\n';
  if (info.Problems.More() > 0) std::cout << "… and " << Thousands(info.Problems.More()) << " more problems\n";
}

void PrintJson(const std::string& fileName, const TInfo& info) {
  // Counts are passed as double, the number type of JSON readers, which is exact up to 2^53.
  QJsonObject records{{"total", double(info.Records)},
                      {"keyFrames", double(info.KeyFrames)},
                      {"deltaFrames", double(info.DeltaFrames)},
                      {"voice", double(info.Voice)},
                      {"unknown", double(info.Unknown)}};
  QJsonArray problems;
  for (const TProblem& p : info.Problems.Kept()) {
    // fromStdString reads the bytes as UTF-8. Control characters need no quoting of ours, as
    // QJsonDocument escapes them.
    problems.append(QJsonObject{{"offset", double(p.Offset)}, {"problem", QString::fromStdString(p.Text)}});
  }
  // problemCount counts every problem found, so it can exceed the length of the problems array,
  // which holds only the kept ones.
  QJsonObject root{{"file", QString::fromStdString(fileName)},
                   {"bytes", double(info.FileSize)},
                   {"records", records},
                   {"durationMs", double(info.DurationMs)},
                   {"voiceSeconds", info.VoiceBytes / kVoiceBytesPerSecond},
                   {"damagedSpans", double(info.Spans)},
                   {"lostBytes", double(info.LostBytes)},
                   {"lostMs", double(info.LostMs)},
                   {"problems", problems},
                   {"problemCount", double(info.Problems.Count())}};
  // The key is present either way, as null without an image, so a reader need not test for it.
  root["image"] =
      info.Image
          ? QJsonValue(QJsonObject{
                {"width", info.Image->Width}, {"height", info.Image->Height}, {"bitDepth", info.Image->BitCount}})
          : QJsonValue(QJsonValue::Null);
  std::cout << QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace

int RunInfo(const TArgs& args) {
  bool json = false;
  // ParseArgs throws unless there is exactly one positional argument, so [0] exists. The name is
  // copied out because the returned vector is gone after this line.
  const std::string fileName = ParseArgs(args, 1, {{"--json", &json}})[0];
  // The survey is complete before anything is printed, so a file that is refused leaves no half
  // report on stdout.
  const TInfo info = Survey(fileName);
  if (json) {
    PrintJson(fileName, info);
  } else {
    PrintText(fileName, info);
  }
  return kExitOk;
}

}  // namespace tvr::tool
