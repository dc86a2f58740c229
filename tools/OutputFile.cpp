/*
 * Tells whether two paths reach one file by device and inode together, as inode numbers repeat
 * across devices.
 */
#include "tools/OutputFile.h"

#include <sys/stat.h>

namespace tvr::tool {

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace tvr::tool
