#pragma once
// What is wrong with a recording, as the commands report it: every problem
// is counted, the first few are kept with their offsets. A file of millions
// of bad records costs a counter, not millions of lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tvr::tool {

struct TProblem {
  int64_t Offset = 0;  // byte offset of the record the problem is in
  std::string Text;
};

class TProblemList {
 public:
  static constexpr size_t kKept = 100;

  void Add(int64_t offset, std::string text) {
    ++FCount;
    if (FKept.size() < kKept) FKept.push_back({offset, std::move(text)});
  }
  // The same, the text made only when it is kept: a file of 89 million
  // records of an unknown kind made as many strings for nothing.
  template <class TMakeText>
  void AddMade(int64_t offset, const TMakeText& makeText) {
    ++FCount;
    if (FKept.size() < kKept) FKept.push_back({offset, makeText()});
  }
  bool Empty() const { return FCount == 0; }
  int64_t Count() const { return FCount; }
  const std::vector<TProblem>& Kept() const { return FKept; }
  // Problems counted but not kept.
  int64_t More() const { return FCount - int64_t(FKept.size()); }

 private:
  std::vector<TProblem> FKept;
  int64_t FCount = 0;
};

// A record whose Delay is negative waits nothing; the recorder meant
// something else, so it is named.
inline std::string NegativeDelayText(int32_t delay) {
  return "negative Delay " + std::to_string(delay) + " ms (waits 0)";
}

// "1,700,000": counts people read.
std::string Thousands(int64_t n);

}  // namespace tvr::tool
