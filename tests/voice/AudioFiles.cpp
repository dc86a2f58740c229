/*
 * Runs shell commands to make sound files and reads WAV files back into samples. ReadWav16 goes
 * through WavChunk, which loads the whole file with ReadFile and walks its chunks; failures
 * surface as std::runtime_error, except in RunStatus, which returns them.
 */
#include "voice/AudioFiles.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/wait.h>

#include "core/LittleEndian.h"

namespace tvr::test {

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tvr-voice-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so pattern then holds the name of the new directory.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
  return pattern;
}

void RunCommand(const std::string& commandLine) {
  const int status = std::system(commandLine.c_str());
  // The number in the message is the raw wait status, not the exit code: on Linux, exit code 1
  // reads as 256.
  if (status != 0) throw std::runtime_error("failed (" + std::to_string(status) + "): " + commandLine);
}

int RunStatus(const std::string& commandLine) {
  const int status = std::system(commandLine.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void MakeSpeech(const std::string& path) {
  RunCommand("espeak-ng -w '" + path +
             "' 'The quick brown fox jumps over the lazy dog. Tevrin plays the voice of every recording, "
             "one block after another.'");
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> WavChunk(const std::string& path, const char* tag) {
  const std::vector<uint8_t> file = ReadFile(path);
  // The first chunk follows the 12 bytes of RIFF, size and WAVE.
  std::size_t at = 12;
  while (at + 8 <= file.size()) {
    const std::size_t size = ReadLE32(&file[at + 4]);
    // A chunk that claims more than the file holds is cut at the end of the file.
    const std::size_t length = std::min(size, file.size() - at - 8);
    if (std::memcmp(&file[at], tag, 4) == 0) return {file.begin() + at + 8, file.begin() + at + 8 + length};
    // Chunks are padded to even length: a size of 5 moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  throw std::runtime_error(std::string("no ") + tag + " chunk in " + path);
}

std::vector<int16_t> ReadWav16(const std::string& path) {
  const std::vector<uint8_t> data = WavChunk(path, "data");
  std::vector<int16_t> samples(data.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = ReadLESigned16(&data[2 * i]);
  return samples;
}

}  // namespace tvr::test
