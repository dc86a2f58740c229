// The player's decoding path (in-place deltas, pictures redone row by row)
// against the straightforward one (chunked inflate, scratch image copied
// back, whole BMP read for every picture by testkit's own reader): same image
// bytes, the same colour in every pixel, same failures, on every test
// recording.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/BmpImage.h"
#include "image/BmpPicture.h"
#include "core/Compress.h"
#include "core/DesktopUnZip.h"
#include "player/ScreenPlayer.h"
#include "equality/PictureCompare.h"
#include "equality/ReferenceUnZip.h"
#include "equality/TestRecordings.h"
#include "core/TvrFormat.h"

using namespace tvr;
using namespace tvr::test;

namespace {

// How a frame's decoding ended: "" when it gave a picture.
template <typename F>
std::string Outcome(F&& decode) {
  try {
    decode();
    return "";
  } catch (const EDecompressionError&) {
    return "decompression error";
  } catch (const EBmpError&) {
    return "not a BMP file";
  }
}

::testing::AssertionResult SameBytes(const TMemoryStream& expected, const TMemoryStream& actual) {
  if (expected.Bytes() == actual.Bytes()) return ::testing::AssertionSuccess();
  const auto& a = expected.Bytes();
  const auto& b = actual.Bytes();
  const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return ::testing::AssertionFailure() << "image bytes differ: sizes " << a.size() << " and " << b.size()
                                       << ", first difference at " << (diff.first - a.begin());
}

// Both paths side by side over one recording, as the worker drives its
// decoder: after a failure both are reset and delta frames wait for the
// next key frame.
void CompareOn(const std::vector<TTestFrame>& records, int& frames) {
  TDesktopUnZip fast;
  TBmpPicture picture;
  TReferenceUnZip reference;
  bool awaitKeyFrame = false;
  QImage shown;
  int index = -1;
  for (const TTestFrame& f : records) {
    ++index;
    if (!IsFrameKind(f.Kind) || (f.Kind == rkDeltaFrame && awaitKeyFrame)) continue;
    SCOPED_TRACE("record " + std::to_string(index) + (f.Kind == rkKeyFrame ? " (key frame)" : " (delta frame)"));
    ++frames;
    TBmpPicture::TUpdate update;
    const std::string fastOutcome = Outcome([&] {
      fast.DecodePayload(f.Kind, f.Payload.data(), static_cast<int64_t>(f.Payload.size()));
      update = picture.Update(fast);
    });
    TReferencePicture expected;
    const std::string referenceOutcome = Outcome([&] {
      reference.DecodePayload(f.Kind, f.Payload.data(), static_cast<int64_t>(f.Payload.size()));
      expected = ReferencePicture(reference);
    });
    ASSERT_EQ(fastOutcome, referenceOutcome);
    ASSERT_TRUE(SameBytes(reference.Frame(), fast.Frame()));
    if (!fastOutcome.empty()) {
      fast.Reset();
      picture.Reset();
      reference.Reset();
      awaitKeyFrame = true;
      continue;
    }
    awaitKeyFrame = false;
    ASSERT_TRUE(SameColours(expected, update.Image));
    ASSERT_TRUE(ChangesWithin(shown, update.Image, update.Changed));
    shown = update.Image;
  }
}

class MadeRecording : public ::testing::TestWithParam<TTestRecording> {};

TEST_P(MadeRecording, FastPathGivesTheSameImagesPicturesAndFailures) {
  int frames = 0;
  CompareOn(RecordsOf(GetParam().Bytes), frames);
  EXPECT_GT(frames, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MadeRecording, ::testing::ValuesIn(MadeRecordings()),
                         [](const auto& info) { return info.param.Name; });

void CompareOnFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    int frames = 0;
    CompareOn(RecordsOf(ReadFileBytes(path)), frames);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(RecordingFiles, FastPathGivesTheSameResultsOnEveryRecordingOfTheBuildTree) {
  const std::vector<std::string> paths = BuildTreeRecordings();
  if (paths.empty()) GTEST_SKIP() << "no recordings in the build tree yet";
  CompareOnFiles(paths);
}

TEST(RecordingFiles, FastPathGivesTheSameResultsOnTheRecordingsNamedInTheEnvironment) {
  const std::vector<std::string> paths = EnvironmentRecordings();
  if (paths.empty()) GTEST_SKIP() << "TVR_EQUALITY_RECORDINGS names no recordings";
  CompareOnFiles(paths);
}

// Receives the worker's pictures; holds on to all of them, or only to the
// last, as a view that is slow or quick to take them would.
class TCapture : public TImageTarget {
 public:
  explicit TCapture(bool keepAll) : FKeepAll(keepAll) {}
  void Publish(QImage image) override { PublishChange(std::move(image), QRect()); }
  void PublishChange(QImage image, QRect) override {
    ++Count;
    if (FKeepAll) {
      All.push_back(image.copy());  // a copy: what was shown at the time
      Held.push_back(std::move(image));
    } else {
      All.push_back(image.copy());
    }
  }
  int Count = 0;
  std::vector<QImage> All;
  std::vector<QImage> Held;

 private:
  bool FKeepAll;
};

std::vector<TReferencePicture> ReferencePictures(const std::vector<TTestFrame>& records) {
  std::vector<TReferencePicture> out;
  TReferenceUnZip reference;
  bool awaitKeyFrame = false;
  for (const TTestFrame& f : records) {
    if (!IsFrameKind(f.Kind) || (f.Kind == rkDeltaFrame && awaitKeyFrame)) continue;
    TReferencePicture picture;
    const std::string outcome = Outcome([&] {
      reference.DecodePayload(f.Kind, f.Payload.data(), static_cast<int64_t>(f.Payload.size()));
      picture = ReferencePicture(reference);
    });
    if (outcome.empty()) {
      out.push_back(picture);
      awaitKeyFrame = false;
    } else {
      reference.Reset();
      awaitKeyFrame = true;
    }
  }
  return out;
}

class WorkerPictures : public ::testing::TestWithParam<bool> {};

TEST_P(WorkerPictures, AreTheReferencePicturesWhetherOrNotTheViewHoldsThem) {
  std::vector<TTestFrame> records;
  for (const TTestRecording& r : MadeRecordings()) {
    for (TTestFrame& f : RecordsOf(r.Bytes)) records.push_back(std::move(f));
  }
  const std::vector<TReferencePicture> expected = ReferencePictures(records);

  TCapture capture(GetParam());
  TScreenPlayer worker(capture);  // paused until Start: we drive it ourselves
  for (const TTestFrame& f : records) {
    TRecordHeader header{f.Kind, 0, static_cast<int32_t>(f.Payload.size())};
    worker.AddFrame(header, f.Payload);
  }
  while (worker.DecodeNext()) {
  }
  ASSERT_EQ(capture.All.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(SameColours(expected[i], capture.All[i])) << "picture " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Holding, WorkerPictures, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AllHeld" : "NoneHeld"; });

}  // namespace
