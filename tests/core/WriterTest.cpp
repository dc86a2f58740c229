/*
 * Tests delta scripts and whole recordings by decoding what was written. Scripts are made from two
 * images of equal size, checked record by record, then applied to the old image to get the new
 * one. The recording test saves mixed records to a temporary file, walks them and feeds the frames
 * to one decoder in file order, because a delta frame builds on the image before it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/DesktopUnZip.h"
#include "core/LineZip.h"
#include "testkit/ReferenceDelta.h"
#include "core/LittleEndian.h"
#include "core/TvrWriter.h"
#include "core/RecordWalker.h"

using namespace tvr;

namespace {

struct ScriptCase {
  const char* Name;
  size_t Size;
  // Must keep the size, since MakeDeltaScript throws when the two images differ in length.
  std::function<void(std::vector<uint8_t>&)> Change;  // turns the previous image into the next
};

// GoogleTest finds this by its name and argument type; without it a failing case would be shown as
// raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.Name; }

class DeltaScript : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(DeltaScript, ReproducesTheNextImageInShortRecords) {
  const ScriptCase& c = GetParam();
  std::vector<uint8_t> previous(c.Size);
  // i * 7 alone repeats every 256 bytes; i / 300 shifts the pattern, so a copy from a wrong offset
  // is more likely to show.
  for (size_t i = 0; i < c.Size; ++i) previous[i] = uint8_t(i * 7 + i / 300);
  std::vector<uint8_t> next = previous;
  c.Change(next);
  const std::vector<uint8_t> script = MakeDeltaScript(previous, next);

  // Every record is whole, at most 65535 long, and together they cover the image.
  int64_t covered = 0;
  for (size_t at = 0; at < script.size();) {
    ASSERT_LE(at + 3, script.size());
    const uint8_t op = script[at];
    // The length is a 16-bit field, so 300000 unchanged bytes need at least five records.
    const int64_t length = ReadLE16(&script[at + 1]);
    ASSERT_TRUE(op == opCopy || op == opInsert);
    ASSERT_GT(length, 0);
    covered += length;
    // An insert carries its bytes after the three-byte head, a copy has the head alone: an insert
    // of 10 moves on by 13, a copy of 10 by 3.
    at += 3 + (op == opInsert ? length : 0);
  }
  EXPECT_EQ(covered, int64_t(c.Size));

  TMemoryStream prev, scr, out;
  prev.Write(previous.data(), int64_t(previous.size()));
  scr.Write(script.data(), int64_t(script.size()));
  ApplyLineDelta(prev, scr, out);
  EXPECT_EQ(out.Bytes(), next);
}

INSTANTIATE_TEST_SUITE_P(Changes, DeltaScript,
                         ::testing::Values(ScriptCase{"Unchanged", 1000, [](auto&) {}},
                                           ScriptCase{"UnchangedBig", 300000, [](auto&) {}},
                                           ScriptCase{"AllChangedBig", 300000,
                                                      [](auto& b) {
                                                        for (auto& v : b) v = ~v;
                                                      }},
                                           ScriptCase{"FirstAndLastByte", 1000,
                                                      [](auto& b) {
                                                        b.front() ^= 1;
                                                        b.back() ^= 1;
                                                      }},
                                           ScriptCase{"ShortGapsInsideAChange", 1000,
                                                      [](auto& b) {
                                                        // Leaves gaps of two equal bytes, shorter than the
                                                        // three-byte head a copy record would cost.
                                                        for (size_t i = 100; i < 200; i += 3) b[i] ^= 0x80;
                                                      }},
                                           ScriptCase{"ScatteredOverABigImage", 1 << 20,
                                                      [](auto& b) {
                                                        for (size_t i = 0; i < b.size(); i += 4099) b[i] ^= 0x55;
                                                        // 200000 changed bytes in a row exceed three full
                                                        // records (196605), so the insert has to be split.
                                                        for (size_t i = 500000; i < 700000; ++i) b[i] ^= 0x11;
                                                      }}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DeltaScript, RefusesImagesOfDifferentSize) {
  EXPECT_THROW(MakeDeltaScript(std::vector<uint8_t>(10), std::vector<uint8_t>(11)), std::invalid_argument);
}

// Key and delta frames, voice and an unknown record, through a real file,
// read back and decoded the way the player does.
TEST(Writer, RecordingRoundTrip) {
  std::vector<std::vector<uint8_t>> images;
  for (int i = 0; i < 4; ++i) {
    // Image 2 has 71000 bytes, the others 70000, so it can only be stored as a key frame.
    std::vector<uint8_t> image(70000 + (i == 2 ? 1000 : 0));
    // Images of one size differ only for j from 30001 to 39999, by 3 per step of i.
    for (size_t j = 0; j < image.size(); ++j) image[j] = uint8_t(j / 50 + (j > 30000 && j < 40000 ? i * 3 : 0));
    images.push_back(std::move(image));
  }
  TTvrWriter w;
  w.AddKeyFrame(images[0], 40);
  w.AddVoice(std::vector<uint8_t>(650, 1), 400);
  w.AddDeltaFrame(images[0], images[1], 40);
  w.AddRaw(7, 5, {1, 2, 3});
  w.AddKeyFrame(images[2], 40);  // another size
  w.AddKeyFrame(images[3], 40);
  // A delta that changes nothing still counts as a frame, hence images[3] twice in the expected
  // list.
  w.AddDeltaScript(MakeDeltaScript(images[3], images[3]), 40);
  const std::string path =
      (std::filesystem::temp_directory_path() / ("tvr-writer-" + std::to_string(::getpid()) + ".tvr")).string();
  w.SaveToFile(path);

  const std::vector<std::vector<uint8_t>> expected = {images[0], images[1], images[2], images[3], images[3]};
  const std::vector<int32_t> kinds = {rkKeyFrame, rkVoice, rkDeltaFrame, 7, rkKeyFrame, rkKeyFrame, rkDeltaFrame};
  TFileStream file(path, TFileStream::Share::Shared);
  TDesktopUnZip unzip;
  TTimeline timeline;
  TRecordWalker walker(file, timeline);
  TRecord record;
  size_t n = 0, frame = 0;
  ReadStatus status;
  while ((status = walker.Next(record)) == ReadStatus::Ok) {
    // Stops before an extra record could index past the end of kinds.
    ASSERT_LT(n, kinds.size());
    EXPECT_EQ(record.Header.Kind, kinds[n++]);
    if (!IsFrameKind(record.Header.Kind)) continue;
    unzip.DecodePayload(record.Header.Kind, record.Payload.data(), int64_t(record.Payload.size()));
    EXPECT_EQ(unzip.Frame().Bytes(), expected[frame]) << "frame " << frame + 1;
    ++frame;
  }
  // Any status but Ok ends the loop, so this tells a clean end from a damaged record.
  EXPECT_EQ(status, ReadStatus::EndOfFile);
  EXPECT_EQ(n, kinds.size());
  EXPECT_EQ(frame, expected.size());
  std::filesystem::remove(path);
}

}  // namespace
