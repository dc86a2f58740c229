/*
 * Builds a recording in memory, one header and payload after another, and writes the bytes out
 * when asked. Frame payloads are zlib-compressed on the way in, while voice goes in as given. A
 * delta frame first becomes a script of copy and insert runs found by comparing two images byte by
 * byte. Records land in call order, so a delta has to follow the frame it was computed from.
 */
#include "core/TvrWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <zlib.h>

#include "core/LineZip.h"
#include "core/LittleEndian.h"

namespace tvr {

std::vector<uint8_t> ZlibCompress(const uint8_t* data, size_t size, int level) {
  // The output is allocated at zlib's worst-case size; compress2 then overwrites bound with the
  // length actually used, and the vector is cut to that.
  uLongf bound = compressBound(static_cast<uLong>(size));
  std::vector<uint8_t> out(bound);
  if (compress2(out.data(), &bound, data, static_cast<uLong>(size), level) != Z_OK) {
    throw std::runtime_error("zlib compression failed");
  }
  out.resize(bound);
  return out;
}

namespace {
// Splits a run that is too long for its 16-bit length field: 70000 bytes become one run of 65535
// and one of 4465. Only opInsert reads literal, so copy runs may pass nullptr.
void PutRun(std::vector<uint8_t>& script, uint8_t op, const uint8_t* literal, size_t length) {
  while (length > 0) {
    const size_t n = std::min<size_t>(length, kMaxDeltaLength);
    script.push_back(op);
    AppendLE16(script, uint16_t(n));
    if (op == opInsert) {
      script.insert(script.end(), literal, literal + n);
      literal += n;
    }
    length -= n;
  }
}
}  // namespace

std::vector<uint8_t> MakeDeltaScript(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& next) {
  if (previous.size() != next.size()) throw std::invalid_argument("delta frames need images of equal size");
  constexpr size_t kMinCopyRun = 8;  // shorter unchanged gaps ride along in the insert
  std::vector<uint8_t> script;
  const size_t n = next.size();
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && previous[j] == next[j]) ++j;
    if (j > i) {
      PutRun(script, opCopy, nullptr, j - i);
      i = j;
      continue;
    }
    // A changed run, extended over short unchanged gaps.
    size_t end = i;
    while (end < n) {
      if (previous[end] != next[end]) {
        ++end;
        continue;
      }
      // Measures the unchanged gap after the changed bytes. With changes at offsets 0 and 5 only,
      // the gap of 4 is absorbed and one insert covers 6 bytes; a gap of 8 ends the insert, as
      // does one that reaches the end of the image.
      size_t same = end;
      while (same < n && same - end < kMinCopyRun && previous[same] == next[same]) ++same;
      if (same == n || same - end >= kMinCopyRun) break;
      end = same;
    }
    PutRun(script, opInsert, next.data() + i, end - i);
    i = end;
  }
  return script;
}

void TTvrWriter::AddRawHeader(int32_t kind, int32_t delay, int32_t size, const std::vector<uint8_t>& payload) {
  uint8_t head[kRecordHeaderSize];
  // The size is stored as given and not compared with the payload, so a caller can produce a
  // header that disagrees with its data.
  SerializeRecordHeader(TRecordHeader{kind, delay, size}, head);
  FBytes.insert(FBytes.end(), head, head + kRecordHeaderSize);
  FBytes.insert(FBytes.end(), payload.begin(), payload.end());
}

void TTvrWriter::AddRaw(int32_t kind, int32_t delay, const std::vector<uint8_t>& payload) {
  AddRawHeader(kind, delay, static_cast<int32_t>(payload.size()), payload);
}

void TTvrWriter::AddKeyFrame(const std::vector<uint8_t>& bmp, int32_t delay) {
  AddRaw(rkKeyFrame, delay, ZlibCompress(bmp));
}

void TTvrWriter::AddDeltaFrame(const std::vector<uint8_t>& previous, const std::vector<uint8_t>& next, int32_t delay) {
  AddDeltaScript(MakeDeltaScript(previous, next), delay);
}

void TTvrWriter::AddDeltaScript(const std::vector<uint8_t>& script, int32_t delay) {
  AddRaw(rkDeltaFrame, delay, ZlibCompress(script));
}

void TTvrWriter::AddVoice(const std::vector<uint8_t>& gsmBlocks, int32_t delay) { AddRaw(rkVoice, delay, gsmBlocks); }

void TTvrWriter::SaveToFile(const std::string& fileName) const {
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> f(std::fopen(fileName.c_str(), "wb"));
  if (!f) throw std::runtime_error("Cannot create \"" + fileName + "\": " + std::strerror(errno));
  if (!FBytes.empty() && std::fwrite(FBytes.data(), 1, FBytes.size(), f.get()) != FBytes.size()) {
    throw std::runtime_error("Cannot write \"" + fileName + "\"");
  }
  // Closing flushes buffered bytes and can fail, so the handle is released from the smart pointer
  // and closed here, where the result is checked.
  if (std::fclose(f.release()) != 0) throw std::runtime_error("Cannot write \"" + fileName + "\"");
}

}  // namespace tvr
