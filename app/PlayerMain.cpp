#include "app/PlayerMain.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/MainWindow.h"
#include "core/Version.h"

namespace tvr {

int RunPlayer(int argc, char** argv, TRevision revision) {
  // Answered before Qt starts, so it needs no display.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\n", revision == TRevision::R4 ? "tevrin-player" : "tevrin-player-r3", TVR_VERSION);
    return 0;
  }
  QApplication app(argc, argv);
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();  // the program itself
  TfmTevrinPlayer window(revision, IniFileName, arguments);
  fmTevrinPlayer = &window;
  window.show();
  const int result = QApplication::exec();
  fmTevrinPlayer = nullptr;
  return result;
}

}  // namespace tvr
