#include "tools/ToolFront.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tvr::tool {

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
    ::execv(path.c_str(), argv.data());
    throw EToolError("cannot run " + path + ": " + std::strerror(errno));
  };
}

}  // namespace tvr::tool
