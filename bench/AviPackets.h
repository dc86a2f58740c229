#pragma once
// The video packets of an AVI file, in order: enough of RIFF to take the
// ZMBV stream that ffmpeg writes out of its container without a demuxer.

#include <cstdint>
#include <string>
#include <vector>

namespace tvr::bench {

struct TAviPacket {
  std::vector<uint8_t> Data;
};

// Packets of the first video stream ("00dc"/"00db" chunks of the movi list).
// Throws std::runtime_error when the file is not an AVI file.
std::vector<TAviPacket> ReadAviVideoPackets(const std::string& path);

}  // namespace tvr::bench
