// Voice decoding against independent encoders and decoders: sox makes GSM
// 6.10, Microsoft ADPCM and 8-bit PCM WAV files from speech, and sox (and,
// for GSM, ffmpeg) decodes them; our decoder must give the same samples to
// the bit, as one stream across payloads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/TvrWriter.h"
#include "voice/AudioFiles.h"
#include "voicedec/VoiceDecoder.h"
#include "voicedec/VoiceWav.h"

namespace tvr {
namespace {

using test::ReadWav16;
using test::RunCommand;
using test::WavChunk;

// One row per codec. Name is also the stem of the files the fixture makes, so it must be unique
// and fit for a file name.
struct TCodecCase {
  const char* Name;
  TSelectCodec Codec;
  const char* SoxEncoding;  // sox output options
  // Either "sox" or "ffmpeg": it is pasted into the name of the decoded file to compare with, as
  // in gsm-sox.wav.
  const char* Reference;    // the decoder whose samples ours must equal
};

// sox's Microsoft ADPCM decoder rounds its prediction down where libavcodec
// divides (towards zero), so the two part after a few samples; ADPCM is held
// to ffmpeg's decode of sox's file, which checks our framing and state.
const TCodecCase kCodecs[] = {
    {"gsm", TSelectCodec::GSM610, "-e gsm-full-rate", "sox"},
    {"adpcm", TSelectCodec::ADPCM, "-e ms-adpcm", "ffmpeg"},
    {"pcm", TSelectCodec::PCM, "-e unsigned -b 8", "sox"},
};

// Makes the encoded files and their reference decodes once for the whole suite, as running the
// tools for every test would repeat the same work. Tests share the folder, so a file a test writes
// needs a name of its own.
class VoiceDecode : public ::testing::Test {
 protected:
  // For the row "gsm" this leaves gsm.wav, gsm-sox.wav and gsm-ffmpeg.wav. Both tools decode the
  // same encoded file, so a difference between their results comes from the decoders and not from
  // the encoding.
  static void SetUpTestSuite() {
    Dir = test::MakeTempDir();
    test::MakeSpeech(Dir + "/speech.wav");
    for (const TCodecCase& c : kCodecs) {
      const std::string encoded = Dir + "/" + c.Name + ".wav";
      // The rate and channel options bring the speech to 8000 Hz mono before it is encoded, the
      // form the voice formats expect.
      RunCommand("sox " + Dir + "/speech.wav -r 8000 -c 1 " + c.SoxEncoding + " " + encoded);
      RunCommand("sox " + encoded + " -e signed -b 16 " + Dir + "/" + c.Name + "-sox.wav");
      RunCommand("ffmpeg -v error -y -i " + encoded + " -c:a pcm_s16le " + Dir + "/" + c.Name + "-ffmpeg.wav");
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(Dir); }

  static std::string Path(const std::string& name) { return Dir + "/" + name; }

  // The whole blocks of an encoded file's data.
  static std::vector<uint8_t> Blocks(const char* name, std::size_t blockAlign) {
    std::vector<uint8_t> data = WavChunk(Path(std::string(name) + ".wav"), "data");
    // Integer division rounds down to whole blocks: 1000 bytes with blocks of 65 become 15 blocks,
    // 975 bytes. Without this a padded or partial end would count as dropped bytes.
    data.resize(data.size() / blockAlign * blockAlign);
    return data;
  }

  // Set anew by each suite's setup. A suite derived from this fixture runs the setup again and
  // gets its own folder after the earlier one was removed.
  static inline std::string Dir;
};

// Compares our format block with the fmt chunk sox wrote, byte for byte, then parses the block
// back to check that nothing is lost on the way.
TEST_F(VoiceDecode, FormatsAreTheOnesSoxWrites) {
  for (const TCodecCase& c : kCodecs) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> fmt = WavChunk(Path(std::string(c.Name) + ".wav"), "fmt ");
    const TWaveFormatBlock block = BuildWaveFormatBlock(VoiceFormat(c.Codec));
    // Has to stop the test when it fails: the comparison below would otherwise read past the end
    // of the block.
    ASSERT_LE(fmt.size(), block.size());
    EXPECT_TRUE(std::equal(fmt.begin(), fmt.end(), block.begin()));
    // The block has a fixed size, so what a shorter fmt chunk does not fill must be zero.
    EXPECT_TRUE(std::all_of(block.begin() + fmt.size(), block.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(ParseWaveFormatBlock(block), VoiceFormat(c.Codec));
  }
}

// One decoder per codec takes the entire stream in uneven payloads. Its samples must equal a
// decode made in one go, which holds only if the state passes unchanged from one call to the next.
TEST_F(VoiceDecode, ContinuousStreamIsBitExactWithAnIndependentDecoder) {
  for (const TCodecCase& c : kCodecs) {
    SCOPED_TRACE(c.Name);
    TVoiceDecoder decoder(VoiceFormat(c.Codec));
    const std::size_t align = decoder.BlockAlign();
    const std::vector<uint8_t> blocks = Blocks(c.Name, align);
    // Payloads of 10, 3, 1 and 7 blocks in turn, as records might carry them.
    std::vector<int16_t> samples;
    std::size_t at = 0;
    for (std::size_t turn = 0; at < blocks.size(); ++turn) {
      // With GSM blocks of 65 bytes the payloads are 650, 195, 65 and 455 bytes, then 650 again.
      // Uneven sizes show that the result does not depend on where the stream is split.
      const std::size_t count = std::vector<std::size_t>{10, 3, 1, 7}[turn % 4];
      // The last payload takes what is left, which is still whole blocks because Blocks trimmed
      // the data.
      const std::size_t length = std::min(count * align, blocks.size() - at);
      EXPECT_EQ(decoder.Decode(blocks.data() + at, length, samples).FailedBlocks, 0u);
      at += length;
    }
    ASSERT_EQ(at, blocks.size());
    std::vector<int16_t> reference = ReadWav16(Path(std::string(c.Name) + "-" + c.Reference + ".wav"));
    // Must come before the resize, which would fill a reference that is too short with zeros and
    // hide the missing sound.
    ASSERT_GE(reference.size(), samples.size());
    reference.resize(samples.size());
    EXPECT_EQ(samples.size(), blocks.size() / align * decoder.SamplesPerBlock());
    // Gives the index of the first wrong sample instead of a bare failure. When all samples match,
    // the index equals the size.
    const auto mismatch = std::mismatch(samples.begin(), samples.end(), reference.begin());
    EXPECT_EQ(mismatch.first - samples.begin(), std::ptrdiff_t(samples.size())) << "first sample that differs";
  }
}

// Backs the choice of sox as the GSM reference: two separate decoders give the same samples. Only
// ffmpeg's length is compared, since sox's output may be longer, and more than 8000 samples means
// over a second of sound.
TEST_F(VoiceDecode, SoxAndFfmpegAgreeOnGsm) {
  const std::vector<int16_t> sox = ReadWav16(Path("gsm-sox.wav"));
  const std::vector<int16_t> ffmpeg = ReadWav16(Path("gsm-ffmpeg.wav"));
  ASSERT_GT(ffmpeg.size(), 8000u);
  ASSERT_LE(ffmpeg.size(), sox.size());
  EXPECT_TRUE(std::equal(ffmpeg.begin(), ffmpeg.end(), sox.begin()));
}

TEST_F(VoiceDecode, GsmNeedsTheStateOfTheBlocksBefore) {
  // Decoding each payload from a fresh state is audibly close but not the
  // voice: the carried state is what makes the stream exact.
  const std::vector<uint8_t> blocks = Blocks("gsm", 65);
  std::vector<int16_t> fresh;
  for (std::size_t at = 0; at < blocks.size(); at += 650) {
    // Built inside the loop on purpose, so that each payload of 10 blocks starts without the state
    // of the one before.
    TVoiceDecoder decoder(VoiceFormat(TSelectCodec::GSM610));
    decoder.Decode(blocks.data() + at, std::min<std::size_t>(650, blocks.size() - at), fresh);
  }
  std::vector<int16_t> reference = ReadWav16(Path("gsm-sox.wav"));
  reference.resize(fresh.size());
  // The first payload, 10 blocks of 320 samples, is exact even so, because the reference decode
  // also began from a fresh state. The difference has to come from the later payloads.
  EXPECT_TRUE(std::equal(fresh.begin(), fresh.begin() + 3200, reference.begin()));
  EXPECT_FALSE(fresh == reference);
}

// A payload of Size bytes, all equal to Fill, and the counts expected for it. Failed blocks are
// counted in Blocks too and still add their samples: two refused ADPCM blocks give Blocks 2,
// Failed 2 and 1000 samples.
struct TSizeCase {
  TSelectCodec Codec;
  std::size_t Size;
  uint8_t Fill;
  std::size_t Blocks;
  std::size_t Dropped;
  std::size_t Failed;
  std::size_t Samples;
};

class VoiceDecodeSizes : public ::testing::TestWithParam<TSizeCase> {};

TEST_P(VoiceDecodeSizes, OnlyWholeBlocksPlay) {
  const TSizeCase& c = GetParam();
  TVoiceDecoder decoder(VoiceFormat(c.Codec));
  const std::vector<uint8_t> payload(c.Size, c.Fill);
  // Decode appends to the vector, so the size expected below is 3 more than the samples decoded.
  std::vector<int16_t> samples(3, 1);  // what was there stays
  const TVoiceDecodeResult result = decoder.Decode(payload.data(), payload.size(), samples);
  EXPECT_EQ(result.Blocks, c.Blocks);
  EXPECT_EQ(result.DroppedBytes, c.Dropped);
  EXPECT_EQ(result.FailedBlocks, c.Failed);
  EXPECT_EQ(samples.size(), 3 + c.Samples);
  EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + 3, std::vector<int16_t>(3, 1).begin()));
}

// A Microsoft ADPCM block starting with a predictor number past the 7 of the
// table is refused, and stands as a block of silence.
INSTANTIATE_TEST_SUITE_P(Payloads, VoiceDecodeSizes,
                         ::testing::Values(TSizeCase{TSelectCodec::GSM610, 0, 0x5A, 0, 0, 0, 0},
                                           TSizeCase{TSelectCodec::GSM610, 64, 0x5A, 0, 64, 0, 0},
                                           TSizeCase{TSelectCodec::GSM610, 65, 0x5A, 1, 0, 0, 320},
                                           TSizeCase{TSelectCodec::GSM610, 650 + 13, 0x5A, 10, 13, 0, 3200},
                                           TSizeCase{TSelectCodec::ADPCM, 255, 0x03, 0, 255, 0, 0},
                                           TSizeCase{TSelectCodec::ADPCM, 512 + 1, 0x03, 2, 1, 0, 1000},
                                           TSizeCase{TSelectCodec::ADPCM, 512 + 1, 0x5A, 2, 1, 2, 1000},
                                           TSizeCase{TSelectCodec::PCM, 0, 0x80, 0, 0, 0, 0},
                                           TSizeCase{TSelectCodec::PCM, 801, 0x80, 801, 0, 0, 801}));

// Each format starts as a valid one and has a single field changed, so the refusal can only be due
// to that field.
TEST(VoiceDecodeFormats, RefusesFormatsThatAreNotVoice) {
  TWaveFormat mp3 = VoiceFormat(TSelectCodec::GSM610);
  mp3.FormatTag = 85;
  TWaveFormat oddGsm = VoiceFormat(TSelectCodec::GSM610);
  oddGsm.BlockAlign = 64;
  TWaveFormat stereo = VoiceFormat(TSelectCodec::PCM);
  stereo.Channels = 2;
  TWaveFormat fast = VoiceFormat(TSelectCodec::ADPCM);
  fast.SamplesPerSec = 44100;
  for (const TWaveFormat& format : {mp3, oddGsm, stereo, fast}) {
    EXPECT_THROW(TVoiceDecoder{format}, EVoiceFormatError) << format.FormatTag;
  }
}

TEST(VoiceDecodeFormats, AFormatBlockWithAnExtraSizePastItsEndIsRefused) {
  TWaveFormatBlock block = BuildWaveFormatBlock(VoiceFormat(TSelectCodec::GSM610));
  // Byte 16 is the low byte of the extra size, which counts the bytes after the first 18. In a
  // block of 50 bytes 32 is the most that fits, so 33 is the smallest value to refuse.
  block[16] = 33;  // 18 + 33 > 50
  EXPECT_FALSE(ParseWaveFormatBlock(block).has_value());
}

// A separate suite name for the tests that go through recording files; the files of the base
// fixture are made again for it.
class RecordingVoice : public VoiceDecode {};

TEST_F(RecordingVoice, WavHoldsEveryVoiceRecordAsOneStream) {
  const std::vector<uint8_t> blocks = Blocks("gsm", 65);
  // Voice in records of 10 blocks between frames and a record of an unknown
  // kind; one payload carries 13 bytes after its blocks, which are dropped.
  TTvrWriter writer;
  std::size_t records = 0;
  for (std::size_t at = 0; at < blocks.size(); at += 650, ++records) {
    std::vector<uint8_t> payload(blocks.begin() + at, blocks.begin() + std::min(at + 650, blocks.size()));
    // 13 bytes are fewer than a block of 65, so they can't add sound. If they were carried over
    // into the next record, the blocks after them would be out of step and the comparison at the
    // end would fail.
    if (records == 2) payload.insert(payload.end(), 13, 0xEE);
    writer.AddRaw(rkKeyFrame, 40, {1, 2, 3, 4});
    writer.AddVoice(payload, 400);
    writer.AddRaw(7, 0, {9, 9});
  }
  writer.SaveToFile(Path("voice.tvr"));

  const TVoiceSummary summary = WriteVoiceWav(Path("voice.tvr"), Path("voice-out.wav"));
  EXPECT_EQ(summary.Records, int64_t(records));
  EXPECT_EQ(summary.Blocks, int64_t(blocks.size() / 65));
  EXPECT_EQ(summary.DroppedBytes, 13);
  EXPECT_EQ(summary.FailedBlocks, 0);
  EXPECT_EQ(summary.Samples, int64_t(blocks.size() / 65 * 320));
  EXPECT_EQ(summary.End, ReadStatus::EndOfFile);
  // The dropped bytes alone cause this: the file was read to its end and no block failed.
  EXPECT_FALSE(VoiceIsClean(summary));

  EXPECT_EQ(WavChunk(Path("voice-out.wav"), "fmt "), WavChunk(Path("gsm-sox.wav"), "fmt "));
  const std::vector<int16_t> out = ReadWav16(Path("voice-out.wav"));
  std::vector<int16_t> reference = ReadWav16(Path("gsm-sox.wav"));
  reference.resize(blocks.size() / 65 * 320);
  EXPECT_TRUE(out == reference);
}

// The second record's header announces 650 bytes but only 100 follow. Although these hold a whole
// block, nothing of the record counts, and the summary keeps the first record's 10 blocks: 3200
// samples, 0.400 s.
TEST_F(RecordingVoice, CheckStopsAtACutShortRecordAndSaysWhere) {
  TTvrWriter writer;
  const std::vector<uint8_t> blocks = Blocks("gsm", 65);
  writer.AddVoice({blocks.begin(), blocks.begin() + 650}, 400);
  writer.AddRawHeader(rkVoice, 400, 650, {blocks.begin(), blocks.begin() + 100});
  writer.SaveToFile(Path("cut.tvr"));

  const TVoiceSummary summary = CheckVoice(Path("cut.tvr"));
  EXPECT_EQ(summary.Records, 1);
  EXPECT_EQ(summary.Blocks, 10);
  EXPECT_EQ(summary.End, ReadStatus::SizePastEnd);
  // 12 bytes besides the first record's payload of 650 make 662, the offset that the description
  // below repeats.
  EXPECT_EQ(summary.EndOffset, 12 + 650);
  EXPECT_FALSE(VoiceIsClean(summary));
  EXPECT_EQ(DescribeVoice(summary),
            "voice: 1 records, 10 blocks, 0.400 s, stopped at offset 662: record size past the end of the file");
}

#ifdef TVR_TOOL
// The same through tvrtool, as people use it.
TEST_F(RecordingVoice, TvrtoolVoiceWritesTheStreamBitExact) {
  // Writes the same voice to three recordings: with key frames between, on its own, and with the
  // third record cut short. The tool's exit status, printed text and WAV file are then checked
  // against them.
  const std::vector<uint8_t> blocks = Blocks("gsm", 65);
  TTvrWriter clean, voiceOnly, tail;
  for (std::size_t at = 0, record = 0; at < blocks.size(); at += 650, ++record) {
    const std::vector<uint8_t> payload(blocks.begin() + at, blocks.begin() + std::min(at + 650, blocks.size()));
    clean.AddRaw(rkKeyFrame, 40, {1, 2, 3});
    clean.AddVoice(payload, 400);
    voiceOnly.AddVoice(payload, 400);
    std::vector<uint8_t> cut = payload;
    // 650 - 13 leaves 637 bytes, which is 9 blocks and 52 bytes over, the number the check reports
    // below. This needs a full third record, so at least 30 blocks or 1.2 s of speech.
    if (record == 2) cut.resize(cut.size() - 13);
    tail.AddVoice(cut, 400);
  }
  clean.SaveToFile(Path("tool-clean.tvr"));
  tail.SaveToFile(Path("tool-tail.tvr"));
  voiceOnly.SaveToFile(Path("tool-voice.tvr"));
  const std::string tool = TVR_TOOL;
  // Rounds up, as the last record may be shorter: 715 bytes make 2 records, of 650 and 65 bytes.
  const std::size_t records = (blocks.size() + 649) / 650;

  ASSERT_EQ(test::RunStatus(tool + " voice " + Path("tool-clean.tvr") + " " + Path("tool-clean.wav") + " >" +
                            Path("tool-clean.out")),
            0);
  char line[128];
  std::snprintf(line, sizeof line, "voice: %zu records, %zu blocks, %.3f s\n", records, blocks.size() / 65,
                double(blocks.size() / 65 * 320) / 8000);
  const std::vector<uint8_t> out = test::ReadFile(Path("tool-clean.out"));
  EXPECT_EQ(std::string(out.begin(), out.end()), line);
  std::vector<int16_t> reference = ReadWav16(Path("gsm-sox.wav"));
  reference.resize(blocks.size() / 65 * 320);
  EXPECT_TRUE(ReadWav16(Path("tool-clean.wav")) == reference);

  // 13 bytes short: the record's last block does not play, and the file is
  // not intact.
  EXPECT_EQ(test::RunStatus(tool + " voice " + Path("tool-tail.tvr") + " " + Path("tool-tail.wav") + " >/dev/null"), 1);
  // One block of 320 samples is missing; the records after the cut one still play in full.
  EXPECT_EQ(ReadWav16(Path("tool-tail.wav")).size(), reference.size() - 320);
  EXPECT_EQ(test::RunStatus(tool + " check " + Path("tool-tail.tvr") + " >" + Path("tool-tail.out")), 1);
  const std::vector<uint8_t> check = test::ReadFile(Path("tool-tail.out"));
  EXPECT_NE(std::string(check.begin(), check.end())
                .find("voice record 3: 52 bytes after the last whole 65-byte GSM 6.10 block"),
            std::string::npos)
      << std::string(check.begin(), check.end());
  EXPECT_EQ(test::RunStatus(tool + " check " + Path("tool-voice.tvr") + " >/dev/null"), 0);

  // A WAV file is no recording: status 2 tells this apart from the 1 of a damaged recording, and
  // no output file may be left behind.
  EXPECT_EQ(test::RunStatus(tool + " voice " + Path("gsm.wav") + " " + Path("not.wav") + " 2>/dev/null"), 2);
  EXPECT_FALSE(std::filesystem::exists(Path("not.wav")));
}
#endif

TEST(RecordingVoiceFiles, AMissingRecordingThrows) {
  // A file that can't be opened is an exception and not a summary with an end status, so callers
  // have to handle both.
  EXPECT_THROW(CheckVoice("/nonexistent/none.tvr"), std::runtime_error);
}

}  // namespace
}  // namespace tvr
