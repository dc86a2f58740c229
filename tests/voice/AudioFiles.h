#pragma once
// Sound files for the voice tests, made and read with independent tools:
// espeak-ng speaks, sox encodes and decodes, ffmpeg decodes. A missing tool
// fails the test; it never skips.

#include <cstdint>
#include <string>
#include <vector>

namespace tvr::test {

// A fresh directory under the system's temporary directory.
std::string MakeTempDir();

// Runs a shell command line; throws std::runtime_error when it fails.
void RunCommand(const std::string& commandLine);
// Runs a shell command line and returns its exit status (-1 when it did not
// exit normally).
int RunStatus(const std::string& commandLine);

// A few seconds of English speech as a WAV file at path.
void MakeSpeech(const std::string& path);

// The bytes of the first chunk with that tag ("fmt ", "data") of a RIFF WAV
// file; throws when there is none.
std::vector<uint8_t> WavChunk(const std::string& path, const char* tag);

// The samples of a 16-bit PCM mono WAV file.
std::vector<int16_t> ReadWav16(const std::string& path);

std::vector<uint8_t> ReadFile(const std::string& path);

}  // namespace tvr::test
