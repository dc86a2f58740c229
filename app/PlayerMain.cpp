#include "app/PlayerMain.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/CommandLine.h"
#include "app/MainWindow.h"
#include "app/StallHook.h"
#include "app/WindowPlacement.h"
#include "core/Version.h"

namespace tvr {

namespace {

QStringList RawArguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

// Qt's own options (-platform, -style, …) take one dash; ours take two.
bool HasToolkitOption(const QStringList& arguments) {
  for (const QString& a : arguments) {
    if (a == QLatin1String("--")) return false;
    if (a.startsWith(QLatin1Char('-')) && !a.startsWith(QLatin1String("--")) && a != QLatin1String("-h")) return true;
  }
  return false;
}

int CommandLineError(const char* program, const QString& error) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, qPrintable(error), program);
  return 2;
}

}  // namespace

int RunPlayer(int argc, char** argv, TRevision revision) {
  const char* program = revision == TRevision::R4 ? "tevrin-player" : "tevrin-player-r3";
  // --help, --version and mistakes are answered before Qt starts, so they
  // need no display; a command line with the toolkit's options is read again
  // once Qt has taken those.
  TCommandLine line = ParsePlayerCommandLine(RawArguments(argc, argv));
  if (line.Error.isEmpty() || !HasToolkitOption(RawArguments(argc, argv))) {
    if (!line.Error.isEmpty()) return CommandLineError(program, line.Error);
    if (line.Options.Help) {
      std::fputs(qPrintable(PlayerUsage(QString::fromLatin1(program))), stdout);
      return 0;
    }
    if (line.Options.Version) {
      std::printf("%s %s\n", program, TVR_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();  // the program itself
  line = ParsePlayerCommandLine(arguments);
  if (!line.Error.isEmpty()) return CommandLineError(program, line.Error);
  TfmTevrinPlayer window(revision, IniFileName, line.Options);
  fmTevrinPlayer = &window;
  PlaceFirstWindow(window);
  window.show();
  const std::unique_ptr<QTimer> stall = InstallStallHook();
  const int result = QApplication::exec();
  fmTevrinPlayer = nullptr;
  return result;
}

}  // namespace tvr
