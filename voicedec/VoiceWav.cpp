/*
 * Decodes the voice records of a recording in file order and, if asked, writes them as a WAV file.
 * DecodeRecordingVoice walks the records and gives each voice record to DecodeVoiceRecord, which
 * passes samples to a sink slice by slice; one decoder serves the whole walk, so its state runs on
 * across records. WriteVoiceWav supplies a sink that writes to a TWavTarget: first a header with
 * the expected length, then the samples, then the header again with the length really decoded.
 * CheckVoice runs the same walk without a sink.
 */
#include "voicedec/VoiceWav.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/FileStream.h"
#include "core/LittleEndian.h"
#include "voicedec/VoiceDecoder.h"

namespace tvr {

namespace {

// Voice payloads are read and decoded this many blocks at a time: a record
// of hours of voice costs a slice, not hours of samples.
constexpr std::size_t kBlocksPerSlice = 1024;

// 12 bytes of RIFF and WAVE tags with the size, 24 of the format chunk and 8 of the data chunk's
// head. RF64 adds a ds64 chunk of 8 + 28 bytes, giving 80.
constexpr uint32_t kRiffHeadBytes = 44;
constexpr uint32_t kRf64HeadBytes = 80;

// Takes exactly four characters, leaving out the string's terminating zero.
void PutTag(std::vector<uint8_t>& bytes, const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }

void AppendLE64(std::vector<uint8_t>& bytes, uint64_t value) {
  AppendLE32(bytes, uint32_t(value));
  AppendLE32(bytes, uint32_t(value >> 32));
}

// To a plain file, for callers that name a path.
class TPathTarget final : public TWavTarget {
 public:
  explicit TPathTarget(const std::string& fileName) : FFileName(fileName) {
    FFile = std::fopen(fileName.c_str(), "wb");
    if (!FFile) Fail();
  }
  // Closes the file when writing was abandoned by an exception. A failure to close goes unreported
  // here, as a destructor should not throw.
  ~TPathTarget() {
    if (FFile) std::fclose(FFile);
  }
  void Write(const void* data, std::size_t size) override {
    if (size > 0 && std::fwrite(data, 1, size, FFile) != size) Fail();
  }
  void WriteAt(int64_t offset, const void* data, std::size_t size) override {
    if (std::fseek(FFile, long(offset), SEEK_SET) != 0) Fail();
    Write(data, size);
    // Returns to the end so that a following Write appends again.
    if (std::fseek(FFile, 0, SEEK_END) != 0) Fail();
  }
  void Close() {
    std::FILE* file = FFile;
    // Cleared before closing, so the destructor does not close the file a second time if Fail
    // throws. Buffered bytes may reach the disk only in fclose, so its result counts as a write
    // result.
    FFile = nullptr;
    if (std::fclose(file) != 0) Fail();
  }

 private:
  [[noreturn]] void Fail() const {
    throw std::runtime_error("cannot write " + FFileName + ": " + std::strerror(errno));
  }
  std::string FFileName;
  std::FILE* FFile = nullptr;
};

}  // namespace

// The longest RIFF form has 2147483625 samples, 4294967294 bytes with the header; one sample more
// gives 4294967296 and needs RF64.
bool WavNeedsRf64(uint64_t samples) { return samples * 2 + kRiffHeadBytes > 0xFFFFFFFFu; }

std::vector<uint8_t> WavHead(uint64_t samples, bool rf64) {
  const uint64_t data = samples * 2;
  std::vector<uint8_t> head;
  head.reserve(kRf64HeadBytes);
  PutTag(head, rf64 ? "RF64" : "RIFF");
  // The size field leaves out the tag and itself, 8 bytes: 8000 samples are 16000 data bytes and
  // give 16036. In RF64 the field holds all ones and the size is found in ds64.
  AppendLE32(head, rf64 ? 0xFFFFFFFFu : uint32_t(data + kRiffHeadBytes - 8));
  PutTag(head, "WAVE");
  if (rf64) {
    // The true sizes, which do not fit the 32-bit fields of a RIFF file.
    PutTag(head, "ds64");
    AppendLE32(head, 28);
    AppendLE64(head, data + kRf64HeadBytes - 8);
    AppendLE64(head, data);
    AppendLE64(head, samples);
    AppendLE32(head, 0);  // no table of other chunks' sizes
  }
  PutTag(head, "fmt ");
  AppendLE32(head, 16);
  AppendLE16(head, 1);     // PCM
  AppendLE16(head, 1);     // mono
  AppendLE32(head, 8000);  // samples per second
  // Bytes per second, then bytes per sample and bits per sample.
  AppendLE32(head, 16000);
  AppendLE16(head, 2);
  AppendLE16(head, 16);
  PutTag(head, "data");
  AppendLE32(head, rf64 ? 0xFFFFFFFFu : uint32_t(data));
  return head;
}

bool DecodeVoiceRecord(TFileStream& stream, const TRecord& record, TVoiceDecoder& decoder, TVoiceDecodeResult& total,
                       const TSampleSink& sink) {
  // Whole blocks a slice, so the decoder sees the record's blocks as one run
  // and drops only the record's tail.
  const auto sliceBytes = int64_t(kBlocksPerSlice * decoder.BlockAlign());
  std::vector<uint8_t> slice;
  std::vector<int16_t> samples;
  for (int64_t at = 0; at < record.Header.Size;) {
    const int64_t count = std::min(sliceBytes, record.Header.Size - at);
    slice.resize(std::size_t(count));
    stream.SetPosition(record.Offset + int64_t(kRecordHeaderSize) + at);
    // Slices before the failed one have already reached sink and total, so a false result can
    // follow partial output.
    if (stream.Read(slice.data(), count) != count) return false;
    at += count;
    samples.clear();
    const TVoiceDecodeResult result = decoder.Decode(slice.data(), slice.size(), samples);
    total.Blocks += result.Blocks;
    total.DroppedBytes += result.DroppedBytes;
    total.FailedBlocks += result.FailedBlocks;
    if (sink && !samples.empty()) sink(samples.data(), samples.size());
  }
  return true;
}

TVoiceSummary DecodeRecordingVoice(const std::string& recordingPath, const TSampleSink& sink, TSelectCodec codec) {
  TFileStream stream(recordingPath, TFileStream::Share::Shared);
  TVoiceDecoder decoder(VoiceFormat(codec));
  TVoiceSummary summary;
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TRecord record;
  TVoiceDecodeResult total;
  // Counts samples even when the caller gave no sink, which CheckVoice relies on.
  const TSampleSink counted = [&](const int16_t* samples, std::size_t count) {
    summary.Samples += int64_t(count);
    if (sink) sink(samples, count);
  };
  for (;;) {
    // The walk asks for no payloads; DecodeVoiceRecord reads those of voice records itself, in
    // slices.
    const ReadStatus status = walker.Next(record, TPayloads::None);
    if (status != ReadStatus::Ok) {
      summary.End = status;
      summary.EndOffset = record.Offset;
      break;
    }
    if (record.Header.Kind != rkVoice) continue;
    // Counted before decoding, so a record whose payload breaks off is included.
    ++summary.Records;
    if (!DecodeVoiceRecord(stream, record, decoder, total, counted)) {
      summary.End = ReadStatus::TruncatedPayload;
      summary.EndOffset = record.Offset;
      break;
    }
  }
  summary.Blocks = int64_t(total.Blocks);
  summary.DroppedBytes = int64_t(total.DroppedBytes);
  summary.FailedBlocks = int64_t(total.FailedBlocks);
  return summary;
}

TVoiceSummary WriteVoiceWav(const std::string& recordingPath, TWavTarget& target) {
  // The length is known before a sample is decoded (whole blocks of each
  // record), so the header's form is chosen once.
  uint64_t expected = 0;
  {
    TFileStream stream(recordingPath, TFileStream::Share::Shared);
    TTimeline timeline;
    timeline.Extend(stream);
    expected = uint64_t(timeline.VoiceSamples());
  }
  const bool rf64 = WavNeedsRf64(expected);
  // Holds the place of the header. Its length depends on rf64 alone, so the later rewrite covers
  // exactly these bytes.
  target.Write(WavHead(expected, rf64).data(), rf64 ? kRf64HeadBytes : kRiffHeadBytes);
  std::vector<uint8_t> bytes;
  const TVoiceSummary summary = DecodeRecordingVoice(recordingPath, [&](const int16_t* samples, std::size_t count) {
    bytes.clear();
    // Written byte by byte in little-endian order, whatever the machine's own order is.
    for (std::size_t i = 0; i < count; ++i) AppendLE16(bytes, uint16_t(samples[i]));
    target.Write(bytes.data(), bytes.size());
  });
  const auto written = uint64_t(summary.Samples);
  // The recording is opened twice and may grow in between. A 44-byte header cannot become an
  // 80-byte one without moving the samples after it. The opposite case needs no test, as RF64 can
  // also describe a short file.
  if (!rf64 && WavNeedsRf64(written)) throw std::runtime_error("the recording grew past what a WAV file holds");
  const std::vector<uint8_t> head = WavHead(written, rf64);
  target.WriteAt(0, head.data(), head.size());
  return summary;
}

TVoiceSummary WriteVoiceWav(const std::string& recordingPath, const std::string& wavPath) {
  TPathTarget target(wavPath);
  const TVoiceSummary summary = WriteVoiceWav(recordingPath, target);
  // Reached only on success, so that an error in closing is reported; after an exception the
  // destructor closes the file.
  target.Close();
  return summary;
}

TVoiceSummary CheckVoice(const std::string& recordingPath) { return DecodeRecordingVoice(recordingPath, nullptr); }

std::string DescribeVoice(const TVoiceSummary& summary) {
  char line[256];
  // Seconds follow from the 8000 Hz rate: one GSM block of 320 samples is 0.040 s.
  std::snprintf(line, sizeof line, "voice: %lld records, %lld blocks, %.3f s", (long long)summary.Records,
                (long long)summary.Blocks, double(summary.Samples) / 8000.0);
  std::string text = line;
  if (summary.DroppedBytes > 0)
    text += ", " + std::to_string(summary.DroppedBytes) + " bytes after whole blocks dropped";
  if (summary.FailedBlocks > 0) text += ", " + std::to_string(summary.FailedBlocks) + " blocks failed to decode";
  if (summary.End != ReadStatus::EndOfFile) {
    text +=
        std::string(", stopped at offset ") + std::to_string(summary.EndOffset) + ": " + ReadStatusText(summary.End);
  }
  return text;
}

bool VoiceIsClean(const TVoiceSummary& summary) {
  return summary.DroppedBytes == 0 && summary.FailedBlocks == 0 && summary.End == ReadStatus::EndOfFile;
}

}  // namespace tvr
