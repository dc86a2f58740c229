/*
 * Builds small recordings in memory, writes each to a temporary file and reads it back through a
 * walker, comparing every step with a table of expected ones. A case supplies the bytes and the
 * steps, and the last step is the status that ends the walk. The parameterised test also compares
 * payloads with the source bytes and checks that a record not read whole got no memory. A separate
 * test pins the header's byte layout for the serializer, the parser and the writer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/TvrWriter.h"
#include "core/RecordWalker.h"

using namespace tvr;

namespace {

struct Step {
  ReadStatus Status;
  int32_t Kind;
  int32_t Size;
  int64_t Offset;
  // Compares all four fields, so a right status at a wrong offset still fails the test.
  bool operator==(const Step&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Step;
// without it a failed comparison would not show the status as text.
void PrintTo(const Step& s, std::ostream* os) {
  *os << "{" << ReadStatusText(s.Status) << ", kind " << s.Kind << ", size " << s.Size << ", at " << s.Offset << "}";
}

struct WalkCase {
  // Becomes part of both the test's name and the temporary file's name, so it must be unique and
  // hold only letters and digits.
  const char* Name;
  // Called inside the test body, so the bytes are built when the case runs and not when the table
  // is registered.
  std::function<std::vector<uint8_t>()> Make;
  std::vector<Step> Expected;  // the last one is the status that ends the walk
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.Name; }

std::vector<uint8_t> Bytes(size_t n, uint8_t fill = 0x5a) { return std::vector<uint8_t>(n, fill); }

std::vector<uint8_t> Recording(const std::function<void(TTvrWriter&)>& add) {
  TTvrWriter w;
  add(w);
  return w.Bytes();
}

std::string TempPath(const std::string& name) {
  // The process id keeps test processes running at the same time from writing over each other's
  // files.
  return (std::filesystem::temp_directory_path() / ("tvr-walk-" + std::to_string(::getpid()) + "-" + name)).string();
}

class Walking : public ::testing::TestWithParam<WalkCase> {};

// Walks the file the way the player does and records every step; the
// payload of each record read whole is checked against the file's bytes.
TEST_P(Walking, ReadsWholeRecordsOnly) {
  const WalkCase& c = GetParam();
  const std::vector<uint8_t> bytes = c.Make();
  const std::string path = TempPath(c.Name);
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, so it has to come before the stream below opens the
    // file.
    std::fclose(f);
  }
  TFileStream file(path, TFileStream::Share::Shared);
  TTimeline timeline;
  TRecordWalker walker(file, timeline);
  std::vector<Step> steps;
  for (;;) {
    TRecord record;  // fresh, so that "nothing allocated" can be seen
    const ReadStatus status = walker.Next(record);
    // The ending status is recorded too, before the loop breaks, with whatever header fields were
    // filled in by then.
    steps.push_back({status, record.Header.Kind, record.Header.Size, record.Offset});
    if (status != ReadStatus::Ok) {
      EXPECT_EQ(record.Payload.capacity(), 0u) << "a record that was not read whole got a payload block";
      break;
    }
    // Must hold before the comparison below, which takes its length from the payload.
    ASSERT_EQ(record.Payload.size(), static_cast<size_t>(record.Header.Size));
    EXPECT_TRUE(std::equal(record.Payload.begin(), record.Payload.end(), bytes.begin() + record.Offset + 12));
  }
  EXPECT_EQ(steps, c.Expected);
  std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Walking,
    ::testing::Values(
        WalkCase{"Empty", [] { return std::vector<uint8_t>{}; }, {{ReadStatus::EndOfFile, 0, 0, 0}}},
        WalkCase{"OneVoiceRecord",
                 [] { return Recording([](TTvrWriter& w) { w.AddVoice(Bytes(650), 400); }); },
                 {{ReadStatus::Ok, rkVoice, 650, 0}, {ReadStatus::EndOfFile, 0, 0, 662}}},
        WalkCase{
            "SizeZeroIsARecord",
            [] {
              // The empty record takes just its 12 header bytes, so the next starts at 12 and the
              // file ends at 12 + 12 + 65 = 89.
              return Recording([](TTvrWriter& w) {
                w.AddRaw(rkVoice, 10, {});
                w.AddVoice(Bytes(65), 40);
              });
            },
            {{ReadStatus::Ok, rkVoice, 0, 0}, {ReadStatus::Ok, rkVoice, 65, 12}, {ReadStatus::EndOfFile, 0, 0, 89}}},
        WalkCase{"UnknownKindIsReadPast",
                 [] {
                   return Recording([](TTvrWriter& w) {
                     w.AddRaw(7, 25, Bytes(3, 'k'));
                     w.AddVoice(Bytes(650), 400);
                   });
                 },
                 {{ReadStatus::Ok, 7, 3, 0}, {ReadStatus::Ok, rkVoice, 650, 15}, {ReadStatus::EndOfFile, 0, 0, 677}}},
        WalkCase{"TruncatedHeader",
                 [] {
                   auto b = Recording([](TTvrWriter& w) { w.AddVoice(Bytes(65), 40); });
                   // Five bytes are fewer than the 12 of a header, so kind and size stay 0
                   // although the kind's four bytes are there.
                   b.insert(b.end(), {101, 0, 0, 0, 40});
                   return b;
                 },
                 {{ReadStatus::Ok, rkVoice, 65, 0}, {ReadStatus::TruncatedHeader, 0, 0, 77}}},
        WalkCase{"TruncatedPayload",
                 [] {
                   auto b = Recording([](TTvrWriter& w) { w.AddVoice(Bytes(65), 40); });
                   // The header promises bytes up to 12 + 65 = 77 but the file now ends at 76.
                   b.resize(b.size() - 1);
                   return b;
                 },
                 {{ReadStatus::SizePastEnd, rkVoice, 65, 0}}},
        WalkCase{"NegativeSize",
                 [] {
                   return Recording([](TTvrWriter& w) {
                     w.AddVoice(Bytes(65), 40);
                     // The declared size is given apart from the payload, so a header can say -1
                     // while 20 bytes follow it.
                     w.AddRawHeader(rkKeyFrame, 40, -1, Bytes(20));
                   });
                 },
                 {{ReadStatus::Ok, rkVoice, 65, 0}, {ReadStatus::NegativeSize, rkKeyFrame, -1, 77}}},
        WalkCase{"HugeSizeInASmallFile",
                 [] { return Recording([](TTvrWriter& w) { w.AddRawHeader(rkKeyFrame, 40, INT32_MAX, Bytes(100)); }); },
                 {{ReadStatus::SizePastEnd, rkKeyFrame, INT32_MAX, 0}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RecordHeader, VoiceHeaderBytesAreLittleEndian) {
  // 650 bytes of voice (ten GSM 6.10 blocks, 0.4 s) that ask for a 400 ms wait.
  const uint8_t expected[kRecordHeaderSize] = {0x65, 0, 0, 0, 0x90, 0x01, 0, 0, 0x8A, 0x02, 0, 0};
  uint8_t bytes[kRecordHeaderSize];
  SerializeRecordHeader(TRecordHeader{rkVoice, 400, 650}, bytes);
  EXPECT_TRUE(std::equal(bytes, bytes + kRecordHeaderSize, expected));
  // Parses the literal bytes and not the serializer's output, so matching mistakes in the two
  // cannot cancel out.
  const TRecordHeader h = ParseRecordHeader(expected);
  EXPECT_EQ(h.Kind, rkVoice);
  EXPECT_EQ(h.Delay, 400);
  EXPECT_EQ(h.Size, 650);

  TTvrWriter w;
  w.AddVoice(Bytes(650), 400);
  EXPECT_TRUE(std::equal(expected, expected + kRecordHeaderSize, w.Bytes().begin()));
}

}  // namespace
