/*
 * Runs a program to its end, gathers its exit status and both output streams into one result, and
 * moves whole files between disk and byte vectors. Tests write input with WriteBytes, run the
 * tool, then compare Lines or ReadBytes with what they expect.
 */
#include "tools/ToolRun.h"

#include <QFile>
#include <QProcess>
#include <sstream>

namespace tvr::test {

TRun RunProgram(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  TRun run;
  // If the start or the wait fails, ExitCode keeps its initial -1, which no expected status of 0,
  // 1 or 2 can match.
  if (!process.waitForStarted(60000) || !process.waitForFinished(300000)) {
    run.Err = "could not run " + program.toStdString() + ": " + process.errorString().toStdString();
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.Crashed = process.exitStatus() != QProcess::NormalExit;
  run.ExitCode = process.exitCode();
  run.Out = process.readAllStandardOutput().toStdString();
  run.Err = process.readAllStandardError().toStdString();
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<uint8_t> ReadBytes(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads the same as an empty one.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void WriteBytes(const QString& path, const std::vector<uint8_t>& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  }
}

}  // namespace tvr::test
