#include "util/ProgramPlaces.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace tvr {
namespace {

// Constant-initialised: the settings file's name is worked out while other
// files' globals are still being made (MainWindow.cpp's IniFileName), when a
// QString here might not be made yet.
constexpr QLatin1StringView kProgramFolder("tevrin-player");

// Whether a file can be made in dir: the settings writer replaces the file
// through a temporary file beside it, so that is what must work. Asking the
// permission bits is not enough (root ignores them; a read-only mount does
// not show in them).
bool TakesNewFiles(const QString& dir) {
  QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".tevrin-probe-XXXXXX")));
  return probe.open();  // removed again when probe goes
}

// The user's configuration directory as the base directory rules give it:
// a relative $XDG_CONFIG_HOME is to be ignored.
QString ConfigHome() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
  return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

}  // namespace

bool IsInstalledProgramDir(const QString& programDir) {
  const QDir dir(programDir);
  return dir.dirName() == QStringLiteral("bin") &&
         QFileInfo(dir.filePath(QStringLiteral("../share/") + kProgramFolder)).isDir();
}

QString SettingsFilePath(const QString& programDir, const QString& fileName) {
  if (!IsInstalledProgramDir(programDir) && TakesNewFiles(programDir)) return QDir(programDir).filePath(fileName);
  return ConfigHome() + u'/' + kProgramFolder + u'/' + fileName;
}

bool MakeSettingsFolder(const QString& settingsFile) { return QDir().mkpath(QFileInfo(settingsFile).absolutePath()); }

QString DocumentationPath(const QString& programDir) {
  const QString installed =
      QDir::cleanPath(QDir(programDir).filePath(QStringLiteral("../share/doc/") + kProgramFolder + "/README.md"));
  if (QFileInfo::exists(installed)) return installed;
  return QDir(programDir).filePath(QStringLiteral("README.md"));
}

}  // namespace tvr
