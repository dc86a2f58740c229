#include "voicedec/VoiceWav.h"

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

struct TFileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// 16-bit mono 8000 Hz WAV; the sizes in the head are filled in at the end.
class TWavWriter {
 public:
  explicit TWavWriter(const std::string& fileName) : FFileName(fileName), FFile(std::fopen(fileName.c_str(), "wb")) {
    if (!FFile) Fail();
    WriteHead(0);
  }

  void Append(const int16_t* samples, std::size_t count) {
    FBytes.clear();
    for (std::size_t i = 0; i < count; ++i) AppendLE16(FBytes, uint16_t(samples[i]));
    if (!FBytes.empty() && std::fwrite(FBytes.data(), 1, FBytes.size(), FFile.get()) != FBytes.size()) Fail();
    FDataSize += FBytes.size();
  }

  void Finish() {
    if (std::fseek(FFile.get(), 0, SEEK_SET) != 0) Fail();
    WriteHead(FDataSize);
    if (std::fclose(FFile.release()) != 0) Fail();
  }

 private:
  static void PutTag(std::vector<uint8_t>& bytes, const char* tag) { bytes.insert(bytes.end(), tag, tag + 4); }

  void WriteHead(uint64_t dataSize) {
    const uint32_t data = dataSize > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu - 36 : uint32_t(dataSize);
    std::vector<uint8_t> head;
    PutTag(head, "RIFF");
    AppendLE32(head, 36 + data);
    PutTag(head, "WAVE");
    PutTag(head, "fmt ");
    AppendLE32(head, 16);
    AppendLE16(head, 1);     // PCM
    AppendLE16(head, 1);     // mono
    AppendLE32(head, 8000);  // samples per second
    AppendLE32(head, 16000);
    AppendLE16(head, 2);
    AppendLE16(head, 16);
    PutTag(head, "data");
    AppendLE32(head, data);
    if (std::fwrite(head.data(), 1, head.size(), FFile.get()) != head.size()) Fail();
  }

  [[noreturn]] void Fail() const {
    throw std::runtime_error("cannot write " + FFileName + ": " + std::strerror(errno));
  }

  std::string FFileName;
  std::unique_ptr<std::FILE, TFileClose> FFile;
  uint64_t FDataSize = 0;
  std::vector<uint8_t> FBytes;
};

}  // namespace

TVoiceSummary DecodeRecordingVoice(const std::string& recordingPath, const TSampleSink& sink, TSelectCodec codec) {
  TFileStream stream(recordingPath, TFileStream::Share::Shared);
  TVoiceDecoder decoder(VoiceFormat(codec));
  TVoiceSummary summary;
  TTimeline timeline;
  TRecordWalker walker(stream, timeline);
  TRecord record;
  std::vector<int16_t> samples;
  for (;;) {
    const ReadStatus status = walker.Next(record, TPayloads::Voice);
    if (status != ReadStatus::Ok) {
      summary.End = status;
      summary.EndOffset = record.Offset;
      break;
    }
    if (record.Header.Kind != rkVoice) continue;
    ++summary.Records;
    samples.clear();
    const TVoiceDecodeResult result = decoder.Decode(record.Payload.data(), record.Payload.size(), samples);
    summary.Blocks += int64_t(result.Blocks);
    summary.DroppedBytes += int64_t(result.DroppedBytes);
    summary.FailedBlocks += int64_t(result.FailedBlocks);
    summary.Samples += int64_t(samples.size());
    if (sink && !samples.empty()) sink(samples.data(), samples.size());
  }
  return summary;
}

TVoiceSummary WriteVoiceWav(const std::string& recordingPath, const std::string& wavPath) {
  TWavWriter wav(wavPath);
  const TVoiceSummary summary = DecodeRecordingVoice(
      recordingPath, [&wav](const int16_t* samples, std::size_t count) { wav.Append(samples, count); });
  wav.Finish();
  return summary;
}

TVoiceSummary CheckVoice(const std::string& recordingPath) { return DecodeRecordingVoice(recordingPath, nullptr); }

std::string DescribeVoice(const TVoiceSummary& summary) {
  char line[256];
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
