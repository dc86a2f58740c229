#pragma once
// A recording as the GStreamer demuxer hands it on, without GStreamer: the
// pictures on screen at the moments they change (exact, by the seek engine's
// frame rules) and the voice decoded to 16-bit samples at 8000 Hz, in file
// order, from any moment on.
//
// Each picture is the picture at its start: every frame record started by
// then applied, so frames that start together make one picture. A seek
// hands the picture at the moment first, then what comes after it; the
// voice record heard at the moment goes on from the moment's sample.
//
// Until the first seek the walk applies the frames itself, by the same frame
// rules (FrameSequence.h) but with one copy of the picture: after a frame
// that fails, the picture handed on before stays (PictureSame), which is
// what the rules show. From the first seek on, the seek engine, which keeps
// a spare copy to show that picture itself, goes on from its last picture;
// its checkpoint builder starts then too. A playback that never seeks
// decodes the recording once and never copies a whole picture. The voice
// decoder is made when voice is first wanted: voice records met while it is
// not wanted are passed over undecoded.
//
// Threads: one caller thread (the demuxer's streaming task).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/FileStream.h"
#include "core/FrameSequence.h"
#include "core/SeekEngine.h"
#include "core/Timeline.h"
#include "gst/GsmDecoder.h"

namespace tvr {

class TRecordingSource {
 public:
  static constexpr int32_t kSampleRate = 8000;

  // Throws EFileOpenError when the file cannot be opened. makeDecoder is
  // called for each voice decoder, never when no voice is wanted.
  TRecordingSource(std::string fileName, TGsmDecoderMaker makeDecoder);
  ~TRecordingSource();
  TRecordingSource(const TRecordingSource&) = delete;
  TRecordingSource& operator=(const TRecordingSource&) = delete;

  int64_t DurationMs() const { return FTimeline.DurationMs(); }
  bool HasPictures() const { return FTimeline.FrameRecords() > 0; }
  bool HasVoice() const { return !FTimeline.Voice().empty(); }
  // What stopped the index short of the end of the file; empty when nothing did.
  std::string IndexProblem() const;

  // Whether the voice is wanted (the default): unwanted, voice records are
  // passed over undecoded (nothing listens to them); wanted again, the next
  // voice record is decoded after a warm-up on the blocks before it.
  void SetVoiceWanted(bool wanted) { FVoiceWanted = wanted; }

  // The next step starts at ms: the picture at ms (when there is one), the
  // rest of the voice record heard at ms, then the records after ms.
  void SeekTo(int64_t ms);

  enum class TStep {
    Picture,  // Picture(), its start and end
    Voice,    // Samples(), from VoiceSample()
    Damage,   // Damage(): a frame or voice block that failed; nothing to show
    End,
  };
  // One step of the walk. Throws std::runtime_error when the file shrank
  // under a record.
  TStep Next();

  // The picture of the last Picture step (BMP bytes, good until the next
  // step) and the time it shows. Empty when PictureSame.
  std::span<const uint8_t> Picture() const { return FPicture; }
  // The picture is the one the step before handed on, shown again at a new
  // time (frames that failed, or deltas waiting for a key frame).
  bool PictureSame() const { return FPictureSame; }
  bool PictureCutShort() const { return FPictureCutShort; }
  int64_t PictureStartMs() const { return FPictureStartMs; }
  int64_t PictureEndMs() const { return FPictureEndMs; }
  // What changed since the picture the step before handed on: the bytes one
  // frame rewrote, or Whole (a seek, frames that start together, damage).
  const TFrameChange& PictureChange() const;

  // The samples of the last Voice step and where the first of them plays,
  // counted in samples from the start of the timeline.
  const std::vector<int16_t>& Samples() const { return FSamples; }
  int64_t VoiceSample() const { return FSamplesAt; }

  // What the last Damage step found, in words.
  const std::string& Damage() const { return FDamage; }

 private:
  std::optional<TStep> NextFrame();
  std::optional<TStep> NextVoiceSlice();
  // A fresh decoder in the state the whole track's decoding has before voice
  // span: the last blocks before it decoded and thrown away.
  void WarmUp(size_t span, int64_t blocks);
  // Starts voice span from its first block: its place, and a decoder that
  // has decoded the voice before it when the one there has not.
  void StartVoiceSpan(size_t span);
  int64_t EndOfPicture(size_t nextFrame) const;
  void OpenEngine(bool checkpoints);
  // Applies frame to the walk's own sequence (before the first seek); the
  // picture, what it rewrote and whether the frame is damaged, as the seek
  // engine would tell them.
  struct TApplied {
    std::span<const uint8_t> Bmp;  // empty: no picture, or the one before stays
    bool CutShort = false;
    bool Damaged = false;
  };
  TApplied ApplyOwn(size_t frame);

  const std::string FFileName;
  TFileStream FStream;  // voice payloads
  TTimeline FTimeline;
  std::unique_ptr<TSeekEngine> FEngine;
  bool FCheckpoints = false;  // FEngine builds checkpoints, and the walk goes on through it
  // The walk's own frames before the first seek: one copy of the picture.
  TFrameSequence FOwn{TFrameSequence::TSpare::None};
  std::vector<uint8_t> FPayload;
  const TGsmDecoderMaker FMakeDecoder;
  std::unique_ptr<TGsmDecoder> FDecoder;  // made when voice is first wanted
  bool FDecoderBehind = true;             // FDecoder has not decoded the voice records before the next one
  bool FVoiceWanted = true;

  size_t FNextRecord = 0;  // in the timeline
  size_t FNextFrame = 0;   // in the engine's frame index
  size_t FNextSpan = 0;    // in the timeline's voice spans
  bool FSeekPicture = false;
  bool FOwedPicture = false;  // a damage step came before the picture it ends
  size_t FMomentFrames = 0;   // frames applied since the last picture handed on
  bool FPictureWhole = true;  // the picture handed on is not one frame on from the one before
  std::string FOwedDamage;    // found while making a step, told at the next

  // The voice record being decoded a slice at a time.
  size_t FVoiceSpan = TTimeline::npos;
  int64_t FVoiceByte = 0;      // next payload byte to decode
  int64_t FVoiceDrop = 0;      // samples still to drop (a record resumed in its middle)
  int64_t FVoiceEnd = 0;       // the track's end so far, in samples on the timeline
  bool FVoiceResumed = false;  // the next slice goes on at FVoiceEnd whatever its record's start
  std::vector<uint8_t> FSlice;

  std::span<const uint8_t> FPicture;
  bool FPictureCutShort = false;
  bool FPictureSame = false;
  bool FHandedOnPicture = false;  // before the first seek: a picture was handed on
  bool FOwnUnshown =
      false;  // a good picture of this moment is not handed on yet (FOwn's, or the engine's after a failure)
  int64_t FPictureStartMs = 0;
  int64_t FPictureEndMs = 0;
  std::vector<int16_t> FSamples;
  int64_t FSamplesAt = 0;
  std::string FDamage;
};

}  // namespace tvr
