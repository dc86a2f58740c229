// Writes the recordings that claim far more than a picture, as the fault
// tests make them, for bomb-bench.sh to time and weigh the programs on.
#include <cstdio>
#include <string>

#include "testkit/BombRecordings.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  using tvr::test::TBomb;
  tvr::test::WriteBombRecording(dir + "/keys.tvr", TBomb::KeyFrames);
  tvr::test::WriteBombRecording(dir + "/deltas.tvr", TBomb::DeltaFrames);
  tvr::test::WriteBombRecording(dir + "/emptyops.tvr", TBomb::EmptyOps);
  tvr::test::WriteBombRecording(dir + "/hugesize.tvr", TBomb::HugeSize);
  tvr::test::WriteBombRecording(dir + "/zerokeys.tvr", TBomb::ZeroKeyFrames);
  tvr::test::WriteBombRecording(dir + "/garbagekeys.tvr", TBomb::GarbageKeyFrames);
  return 0;
}
