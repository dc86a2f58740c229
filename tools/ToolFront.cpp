#include "tools/ToolFront.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace tvr::tool {
namespace {

// The helpers' environment: this one, with glibc's allocator asked to map
// large blocks in huge pages. A recording's pictures are megabytes each, and
// faulting them in 4 KiB at a time was half of a 1080p thumbnail's time.
// Whatever the caller set for the allocator stays.
std::vector<std::string> HelperEnvironment() {
  std::vector<std::string> env;
  bool tunables = false;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (text.rfind("GLIBC_TUNABLES=", 0) == 0) {
      tunables = true;
      if (text.find("glibc.malloc.hugetlb") == std::string::npos) {
        text += text.size() > std::strlen("GLIBC_TUNABLES=") ? ":glibc.malloc.hugetlb=1" : "glibc.malloc.hugetlb=1";
      }
    }
    env.push_back(std::move(text));
  }
  if (!tunables) env.emplace_back("GLIBC_TUNABLES=glibc.malloc.hugetlb=1");
  return env;
}

}  // namespace

std::string HelperPath(std::string_view name) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    const std::filesystem::path folder = self.parent_path();
    for (const std::filesystem::path& candidate : {folder / ".." / "libexec" / "tevrin-player" / name, folder / name}) {
      if (::access(candidate.c_str(), R_OK) == 0) return candidate.lexically_normal().string();
    }
  }
  throw EToolError("cannot find " + std::string(name) + " in ../libexec/tevrin-player/ or beside this program");
}

TCommandRun HelperRun(std::string_view program, std::string_view word) {
  return [program = std::string(program), word = std::string(word)](const TArgs& args) -> int {
    const std::string path = HelperPath(program);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    argv.push_back(const_cast<char*>(word.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env = HelperEnvironment();
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    ::execve(path.c_str(), argv.data(), envp.data());
    throw EToolError("cannot run " + path + ": " + std::strerror(errno));
  };
}

}  // namespace tvr::tool
