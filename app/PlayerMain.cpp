#include "app/PlayerMain.h"

#include <QApplication>

#include "app/MainWindow.h"

namespace tvr {

int RunPlayer(int argc, char** argv, TRevision revision) {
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
