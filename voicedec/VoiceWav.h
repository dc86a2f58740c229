#pragma once
// The voice of a whole recording: every voice record's whole blocks decoded
// as one continuous stream, for `tvrtool voice` (a WAV file) and
// `tvrtool check`.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/RecordWalker.h"
#include "voicedec/VoiceDecoder.h"
#include "voicedec/WaveFormat.h"

namespace tvr {

struct TVoiceSummary {
  int64_t Records = 0;                     // voice records
  int64_t Blocks = 0;                      // whole blocks decoded
  int64_t DroppedBytes = 0;                // bytes after the last whole block of a payload
  int64_t FailedBlocks = 0;                // blocks the decoder refused (decoded as silence)
  int64_t Samples = 0;                     // 16-bit samples at 8000 Hz
  ReadStatus End = ReadStatus::EndOfFile;  // why the walk ended: EndOfFile, or a cut-short record
  int64_t EndOffset = 0;                   // where it ended
};

using TSampleSink = std::function<void(const int16_t* samples, std::size_t count)>;

// One voice record's payload, read from stream and decoded a slice of whole
// blocks at a time (a record of hours of voice costs a slice), onto decoder's
// running state; the blocks are added to total and the samples handed to sink
// (which may be empty). False when the payload could not be read whole.
bool DecodeVoiceRecord(TFileStream& stream, const TRecord& record, TVoiceDecoder& decoder, TVoiceDecodeResult& total,
                       const TSampleSink& sink);

// Throws EFileOpenError when the recording cannot be opened.
TVoiceSummary DecodeRecordingVoice(const std::string& recordingPath, const TSampleSink& sink,
                                   TSelectCodec codec = TSelectCodec::GSM610);

// Where a WAV file's bytes go.
class TWavTarget {
 public:
  virtual void Write(const void* data, std::size_t size) = 0;
  // Over bytes already written (the header, once the sizes are known).
  virtual void WriteAt(int64_t offset, const void* data, std::size_t size) = 0;

 protected:
  ~TWavTarget() = default;
};

// A 16-bit mono 8000 Hz file of more than 4 GiB needs the RF64 form, whose
// sizes are 64-bit.
bool WavNeedsRf64(uint64_t samples);
// The header of such a file of the given length: RIFF (44 bytes) or RF64
// (80 bytes).
std::vector<uint8_t> WavHead(uint64_t samples, bool rf64);

// The recording's voice as a 16-bit mono 8000 Hz WAV file (RF64 past 4 GiB),
// decoded a slice of blocks at a time. Throws EFileOpenError, or whatever
// the target throws.
TVoiceSummary WriteVoiceWav(const std::string& recordingPath, TWavTarget& target);
// The same into a file of that name.
TVoiceSummary WriteVoiceWav(const std::string& recordingPath, const std::string& wavPath);

// Decodes the voice and throws the samples away.
TVoiceSummary CheckVoice(const std::string& recordingPath);

// One line for people: records, blocks, seconds and any trouble.
std::string DescribeVoice(const TVoiceSummary& summary);

// True when the voice decoded without trouble: no dropped tails, no refused
// blocks, and the file ended at a record's end.
bool VoiceIsClean(const TVoiceSummary& summary);

}  // namespace tvr
