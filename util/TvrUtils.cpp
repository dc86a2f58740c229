#include "util/TvrUtils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>
#include <optional>
#include <string>

#include "ini/IniText.h"

namespace tvr {
namespace {

// The whole file, or nullopt when it cannot be read or is implausibly large.
// error receives the reason.
std::optional<QByteArray> ReadWholeFile(const QString& fileName, QString& error) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    error = file.errorString();
    return std::nullopt;
  }
  // Read one byte past the limit: sizes of special files cannot be trusted.
  QByteArray bytes = file.read(static_cast<qint64>(kMaxIniFileSize) + 1);
  if (file.error() != QFileDevice::NoError) {
    error = file.errorString();
    return std::nullopt;
  }
  if (static_cast<std::size_t>(bytes.size()) > kMaxIniFileSize) {
    error = QStringLiteral("the file is larger than %1 bytes").arg(kMaxIniFileSize);
    return std::nullopt;
  }
  return bytes;
}

std::string_view View(const QByteArray& bytes) {
  return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

[[noreturn]] void ThrowWriteError(const QString& fileName, const QString& reason) {
  throw EIniWriteError(QStringLiteral("Cannot write settings file \"%1\": %2")
                           .arg(QDir::toNativeSeparators(fileName), reason)
                           .toStdString());
}

}  // namespace

QString AppPath() {
  // The kernel's link to our own executable: valid before the application
  // object exists, and independent of how argv[0] was spelt.
  QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (program.isEmpty() && QCoreApplication::instance()) program = QCoreApplication::applicationFilePath();
  const QString dir = program.isEmpty() ? QDir::currentPath() : QFileInfo(program).absolutePath();
  return dir.endsWith(u'/') ? dir : dir + u'/';
}

bool ShellOpen(const QString& fileName, const QString& /*parameters*/, const QString& directory) {
  const QUrl url =
      QUrl::fromUserInput(fileName, directory.isEmpty() ? QDir::currentPath() : directory, QUrl::AssumeLocalFile);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

int32_t ReadIniInteger(const QString& fileName, const QString& section, const QString& key, int32_t def) {
  QString ignored;
  const std::optional<QByteArray> bytes = ReadWholeFile(fileName, ignored);
  if (!bytes) return def;
  return ParseIniInteger(View(*bytes), section.toStdString(), key.toStdString(), def);
}

void WriteIniInteger(const QString& fileName, const QString& section, const QString& key, int32_t value) {
  WriteIniStrings(fileName, section, {{key, QString::number(value)}});
}

QString ReadIniString(const QString& fileName, const QString& section, const QString& key, const QString& def) {
  QString ignored;
  const std::optional<QByteArray> bytes = ReadWholeFile(fileName, ignored);
  if (!bytes) return def;
  const std::optional<std::string_view> value = FindIniValue(View(*bytes), section.toStdString(), key.toStdString());
  if (!value) return def;
  return QString::fromUtf8(value->data(), static_cast<qsizetype>(value->size()));
}

void WriteIniStrings(const QString& fileName, const QString& section, const QList<QPair<QString, QString>>& values,
                     const QStringList& removed) {
  QByteArray old;
  if (QFileInfo::exists(fileName)) {
    QString reason;
    std::optional<QByteArray> bytes = ReadWholeFile(fileName, reason);
    if (!bytes) ThrowWriteError(fileName, QStringLiteral("the existing file cannot be read (%1)").arg(reason));
    old = std::move(*bytes);
  }
  std::string text(View(old));
  try {
    for (const auto& [key, value] : values) {
      text = SetIniValue(text, section.toStdString(), key.toStdString(), value.toStdString());
    }
    for (const QString& key : removed) text = RemoveIniKey(text, section.toStdString(), key.toStdString());
  } catch (const std::invalid_argument& e) {
    ThrowWriteError(fileName, QString::fromStdString(e.what()));
  }
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly)) ThrowWriteError(fileName, file.errorString());
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    const QString reason = file.errorString();
    file.cancelWriting();
    ThrowWriteError(fileName, reason);
  }
  if (!file.commit()) ThrowWriteError(fileName, file.errorString());
}

}  // namespace tvr
