/*
 * Scans /proc/meminfo up to the first MemAvailable line and scales its KiB to bytes; a failed open
 * or no match gives -1.
 */
#include "core/SystemMemory.h"

#include <cstdio>
#include <cstring>

namespace tvr {

int64_t MemoryAvailableBytes() {
  std::FILE* info = std::fopen("/proc/meminfo", "re");
  if (!info) return -1;
  char line[256];
  int64_t bytes = -1;
  while (std::fgets(line, sizeof line, info)) {
    long long kib = 0;
    if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) {
      bytes = int64_t(kib) * 1024;
      break;
    }
  }
  std::fclose(info);
  return bytes;
}

}  // namespace tvr
