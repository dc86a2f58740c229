#pragma once
// Running tvrtool, and the helper programs the tests need, as processes.

#include <QStringList>
#include <cstdint>
#include <string>
#include <vector>

namespace tvr::test {

struct TRun {
  int ExitCode = -1;
  bool Crashed = false;
  std::string Out, Err;
};

// Runs program with args and waits for it (five minutes at most).
TRun RunProgram(const QString& program, const QStringList& args);
inline TRun RunTool(const QStringList& args) { return RunProgram(TVR_TOOL, args); }

std::vector<std::string> Lines(const std::string& text);

std::vector<uint8_t> ReadBytes(const QString& path);
void WriteBytes(const QString& path, const std::vector<uint8_t>& bytes);

}  // namespace tvr::test
