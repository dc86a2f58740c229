// Writes the hostile recordings for bomb-bench.sh to time and weigh the
// programs on:
//   tvr-bench-make-bombs DIR [bombs|walk]
// bombs (the default): the recordings that claim far more than a picture, as
// the fault tests make them. walk: the recordings that are cheap to make and
// costly to walk (empty.tvr: 1 GB of empty delta frames; tiny.tvr: 200 MB of
// one-pixel delta frames; voice.tvr: a voice record of 2 GB over a hole).
#include <cstdio>
#include <string>

#include "testkit/BombRecordings.h"
#include "testkit/WalkRecordings.h"

int main(int argc, char** argv) {
  const std::string which = argc == 3 ? argv[2] : "bombs";
  if (argc < 2 || argc > 3 || (which != "bombs" && which != "walk")) {
    std::fprintf(stderr, "usage: %s DIR [bombs|walk]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  if (which == "walk") {
    using tvr::test::TWalkLoad;
    tvr::test::WriteWalkRecording(dir + "/empty.tvr", TWalkLoad::EmptyDeltas, 1'000'000'000);
    tvr::test::WriteWalkRecording(dir + "/tiny.tvr", TWalkLoad::TinyDeltas, 200'000'000);
    tvr::test::WriteWalkRecording(dir + "/voice.tvr", TWalkLoad::HugeVoice, 2'000'000'000);
    return 0;
  }
  using tvr::test::TBomb;
  tvr::test::WriteBombRecording(dir + "/keys.tvr", TBomb::KeyFrames);
  tvr::test::WriteBombRecording(dir + "/deltas.tvr", TBomb::DeltaFrames);
  tvr::test::WriteBombRecording(dir + "/emptyops.tvr", TBomb::EmptyOps);
  tvr::test::WriteBombRecording(dir + "/hugesize.tvr", TBomb::HugeSize);
  tvr::test::WriteBombRecording(dir + "/zerokeys.tvr", TBomb::ZeroKeyFrames);
  tvr::test::WriteBombRecording(dir + "/garbagekeys.tvr", TBomb::GarbageKeyFrames);
  return 0;
}
