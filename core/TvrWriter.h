#pragma once
// Builds recordings record by record: the demo recording, tests, benchmarks
// and fuzz seeds are all made with it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/TvrFormat.h"

namespace tvr {

// zlib stream of data (what a frame payload carries).
std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size, int level = 6);
inline std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data, int level = 6) {
  return ZlibCompress(data.data(), data.size(), level);
}

// Uncompressed delta script turning previous into next (same size): copy
// runs for unchanged bytes, insert runs for changed ones, each at most 65535.
// Short unchanged gaps inside changed bytes go into the insert, where they
// cost less than a record head of their own.
std::vector<uint8_t> MakeDeltaScript(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& next);

class TTvrWriter {
 public:
  // A key frame from the bytes of a BMP file.
  void AddKeyFrame(const std::vector<uint8_t>& bmp, int32_t delay);
  // A delta frame from two images of equal size.
  void AddDeltaFrame(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& next, int32_t delay);
  // A delta frame from a script as given (compressed here).
  void AddDeltaScript(const std::vector<uint8_t>& script, int32_t delay);
  void AddVoice(const std::vector<uint8_t>& gsmBlocks, int32_t delay);
  // Any record, payload as given; size is the payload's unless overridden.
  void AddRaw(int32_t kind, int32_t delay, const std::vector<uint8_t>& payload);
  void AddRawHeader(int32_t kind, int32_t delay, int32_t size, const std::vector<uint8_t>& payload);

  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  // Throws std::runtime_error when the file cannot be written.
  void SaveToFile(const std::string& fileName) const;

 private:
  std::vector<uint8_t> FBytes;
};

}  // namespace tvr
