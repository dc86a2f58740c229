/*
 * Picks the video packets out of an AVI file by following its RIFF chunk headers, with the whole
 * file held in memory. ReadAviVideoPackets checks the signature, then hands the body of each
 * top-level RIFF to Walk, which calls itself for nested lists and appends packets in file order.
 * Offsets are absolute positions in that one buffer.
 */
#include "bench/AviPackets.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/LittleEndian.h"

namespace tvr::bench {
namespace {

bool Is(const uint8_t* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }

// Walks the chunks in [at, end); LIST chunks of type movi or rec are entered.
void Walk(const std::vector<uint8_t>& file, size_t at, size_t end, bool inMovi, std::vector<TAviPacket>& out) {
  while (at + 8 <= end) {
    const uint8_t* id = file.data() + at;
    const size_t size = ReadLE32(id + 4);
    const size_t body = at + 8;
    // The loop condition keeps body at or below end, so the subtraction cannot wrap. A list that
    // is cut short is not entered.
    if (size > end - body) break;  // cut short
    if (Is(id, "LIST") && size >= 4) {
      const uint8_t* type = file.data() + body;
      if (Is(type, "movi") || (inMovi && Is(type, "rec "))) Walk(file, body + 4, body + size, true, out);
    } else if (inMovi && id[0] == '0' && id[1] == '0' && id[2] == 'd' && (id[3] == 'c' || id[3] == 'b') && size > 0) {
      out.push_back({std::vector<uint8_t>(file.begin() + long(body), file.begin() + long(body + size))});
    }
    // With body at 100 and size 5 the next header is at 106.
    at = body + size + (size & 1);  // chunks are padded to even sizes
  }
}

}  // namespace

std::vector<TAviPacket> ReadAviVideoPackets(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < 12 || !Is(file.data(), "RIFF") || !Is(file.data() + 8, "AVI ")) {
    throw std::runtime_error(path + " is not an AVI file");
  }
  std::vector<TAviPacket> packets;
  // The first RIFF and any AVIX extensions after it.
  size_t at = 0;
  while (at + 12 <= file.size() && Is(file.data() + at, "RIFF")) {
    const size_t size = ReadLE32(file.data() + at + 4);
    // Clamped to the file, so Walk stays inside the buffer when the header states more bytes than
    // are there.
    const size_t end = std::min(file.size(), at + 8 + size);
    Walk(file, at + 12, end, false, packets);
    at = end + (size & 1);
  }
  return packets;
}

}  // namespace tvr::bench
