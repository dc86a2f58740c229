#pragma once
// The recordings the fast decoding path is compared on: made here for every
// BMP layout and failure the decoder must handle alike, plus every recording
// file of the build tree (demo, fuzz seeds), the kept fuzz reproducers of the
// record walk, and any named by the environment variable
// TVR_EQUALITY_RECORDINGS (files or folders, separated by ':').

#include <cstdint>
#include <string>
#include <vector>

namespace tvr::test {

struct TTestRecording {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

struct TTestFrame {
  int32_t Kind = 0;
  std::vector<uint8_t> Payload;
};

// One recording per layout of AllLayouts(), and one of failures.
std::vector<TTestRecording> MadeRecordings();

// Paths of the *.tvr files found under the build tree, and the reproducers.
std::vector<std::string> BuildTreeRecordings();
// Paths named by TVR_EQUALITY_RECORDINGS; empty when it is not set.
std::vector<std::string> EnvironmentRecordings();
std::vector<uint8_t> ReadFileBytes(const std::string& path);

// The records of a recording in order, up to the first one cut short.
std::vector<TTestFrame> RecordsOf(const std::vector<uint8_t>& recording);

}  // namespace tvr::test
