#pragma once
// The text on the screen over a recording's timeline: the recording is
// walked once, each changed band is followed until it settles and read
// then, and each line read is handed on with when it appeared and went.

#include <cstdint>
#include <functional>
#include <string>

#include <vector>

#include "text/CropPrep.h"
#include "text/OcrEngine.h"
#include "textstore/TextLine.h"

namespace tvr::text {

struct TReadStats {
  int64_t DurationMs = 0;          // of the part read
  int64_t Frames = 0;              // frames that changed the picture
  int64_t Lines = 0;               // handed on
  int64_t BandsRead = 0;           // crops the engine was given
  int64_t BandsRecalled = 0;       // crops whose reading was known from before
  int64_t OcrPixels = 0;           // pixels of the screen in those crops
  int64_t ChangedFramePixels = 0;  // of every changed frame's whole picture
  std::string Damage;              // why the walk stopped early; empty when it did not
  // Frames that failed (the picture stays, as in the player) and the walk's
  // stop, counted; the first as check says it: "problem at byte N: frame
  // K: why" or "problem at byte N: why the walk stopped".
  int64_t Problems = 0;
  std::string FirstProblem;
  bool Stopped = false;  // Progress asked it to stop
};

struct TReadOptions {
  TCropOptions Crop;
  // Called now and then with the share of the file's bytes walked and the
  // recording time reached; returning false stops the walk.
  std::function<bool(double fraction, int64_t mediaMs)> Progress;
  // Asked often, also while the OCR engine reads a crop: true ends the walk
  // at once, as Progress returning false does (the crop being read is
  // dropped). For a caller closing on a busy machine.
  std::function<bool()> StopAsked;
  // Called with each line as it is stored, so a reader can show what is
  // found before the whole recording is read.
  std::function<void(const TTextLine&)> Stored;
  // Pictures longer than this (0: any) end the read with a runtime_error
  // saying so: a program that shows the picture too keeps its copies to a few.
  size_t MaxPictureBytes = 0;
  // Readings of crops made before, by ReadingKey: where one is known the
  // engine is not asked again, so reading a recording once more (one that
  // has grown since) costs the walk, not the OCR. Returns false when the
  // crop was not read before.
  std::function<bool(uint64_t key, std::vector<TOcrLine>& lines)> Recall;
  // OCR engines reading crops at once: the one handed in and OcrThreads - 1
  // more made with its languages, each on a thread of its own, while the
  // walk goes on decoding. Lines come out the same as with one.
  int OcrThreads = 1;
  // Each crop's reading, the first time this walk makes or recalls it.
  std::function<void(uint64_t key, const std::vector<TOcrLine>& lines)> Reading;
  // At or after 0: only the picture shown at this moment is read (the
  // frames before it are applied, not read) and the walk ends there; its
  // lines stand from the moment until the next frame. A player reads the
  // screen at its position first, so that a word the user sees is found
  // at once, and then the whole recording, recalling these readings.
  int64_t MomentMs = -1;
};

// What a crop's reading depends on besides its pixels: readings made under
// another signature (another engine version, other crops) are not recalled.
std::string ReadingSignature(const TCropOptions& crop);

// Walks fileName and hands each line to sink, in the order they are
// finished (not sorted). Throws std::runtime_error when the file cannot be
// opened or is not a recording (core/RecordingRule.h); damage further on
// ends the walk and is named in the result.
TReadStats ReadScreenText(const std::string& fileName, TOcrEngine& engine, const TReadOptions& options,
                          const std::function<void(const TTextLine&)>& sink);

}  // namespace tvr::text
