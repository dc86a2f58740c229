// Key frames inflated two ways on a session's key frames, side by side: zlib
// streaming into a growing buffer (what every stream falls back to) and
// libdeflate's whole-buffer decoder into a buffer of the length the BMP
// header gives (what key frames take when that works). Inflating only: the
// picture is not made.
//
//   tvr-bench-key-inflate S.tvr [ROUNDS]
//
// Prints a markdown table: process CPU time per key frame, median of the rounds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <time.h>
#include <vector>

#include "bench/Session.h"
#include "core/Compress.h"
#include "core/MemoryStream.h"
#include "core/TvrFormat.h"

using namespace tvr;

namespace {

double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s S.tvr [ROUNDS]\n", argv[0]);
    return 2;
  }
  try {
    const bench::TSession session = bench::LoadSession(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    std::vector<const bench::TSessionFrame*> keys;
    for (const bench::TSessionFrame& f : session.Frames) {
      if (f.Kind == rkKeyFrame) keys.push_back(&f);
    }
    if (keys.empty()) throw std::runtime_error("no key frame in the session");

    TMemoryStream streamed, whole;
    TImageInflater inflater;
    std::vector<double> zlibMs, wholeMs;
    for (int r = 0; r < rounds; ++r) {
      double t0 = CpuSeconds();
      for (const bench::TSessionFrame* f : keys) {
        streamed.Clear();
        InflateBytes(f->Payload.data(), int64_t(f->Payload.size()), streamed);
      }
      double t1 = CpuSeconds();
      zlibMs.push_back((t1 - t0) * 1e3 / double(keys.size()));
      t0 = CpuSeconds();
      for (const bench::TSessionFrame* f : keys) {
        inflater.Inflate(f->Payload.data(), int64_t(f->Payload.size()), whole, whole.Size());
      }
      t1 = CpuSeconds();
      wholeMs.push_back((t1 - t0) * 1e3 / double(keys.size()));
      if (whole.Bytes() != streamed.Bytes()) throw std::runtime_error("the two inflaters disagree");
    }
    const double image = double(session.ImageBytes) / 1e6;
    const double z = Median(zlibMs), w = Median(wholeMs);
    std::printf("| inflater | ms per key frame | MB/s out |\n|---|---:|---:|\n");
    std::printf("| zlib, streaming into a growing buffer | %.2f | %.0f |\n", z, image / z * 1e3);
    std::printf("| libdeflate, whole buffer sized from the BMP header (chosen) | %.2f | %.0f |\n", w, image / w * 1e3);
    std::printf("\n%zu key frames of %.2f MB, %d rounds; libdeflate takes %.2f of zlib's time.\n", keys.size(), image,
                rounds, w / z);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tvr-bench-key-inflate: %s\n", e.what());
    return 1;
  }
  return 0;
}
