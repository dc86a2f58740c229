#include "util/TvrUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "core/SafeOutput.h"
#include "ini/IniText.h"

namespace tvr {
namespace {

std::string LocalName(const QString& fileName) { return QFile::encodeName(fileName).toStdString(); }

// What a settings file of that mode is, when it is not a plain file.
QString NotAFile(mode_t mode) {
  if (S_ISLNK(mode)) return QStringLiteral("it is a symbolic link, not a plain file");
  if (S_ISDIR(mode)) return QStringLiteral("it is a folder, not a plain file");
  if (S_ISFIFO(mode)) return QStringLiteral("it is a pipe (FIFO), not a plain file");
  return QStringLiteral("it is not a plain file");
}

// The whole file, or nullopt when it cannot be read, is implausibly large or
// is no plain file: a link is not followed (it could lead anywhere) and a
// pipe is not waited on. error receives the reason.
std::optional<QByteArray> ReadWholeFile(const QString& fileName, QString& error) {
  const std::string name = LocalName(fileName);
  const int handle = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (handle < 0) {
    const int code = errno;
    struct stat info {};
    error = code == ELOOP && ::lstat(name.c_str(), &info) == 0 ? NotAFile(info.st_mode)
                                                               : QString::fromLocal8Bit(std::strerror(code));
    return std::nullopt;
  }
  struct stat info {};
  if (::fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = NotAFile(info.st_mode);
    ::close(handle);
    return std::nullopt;
  }
  // Too large by its size is refused unread; one byte past the limit is
  // read, as the size may change while we read.
  if (info.st_size > static_cast<off_t>(kMaxIniFileSize)) {
    ::close(handle);
    error = QStringLiteral("the file is larger than %1 bytes").arg(kMaxIniFileSize);
    return std::nullopt;
  }
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(info.st_size) + 1);
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(handle, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = QString::fromLocal8Bit(std::strerror(errno));
      ::close(handle);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, n);
    if (static_cast<std::size_t>(bytes.size()) > kMaxIniFileSize) break;
  }
  ::close(handle);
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
  struct stat info {};
  if (::lstat(LocalName(fileName).c_str(), &info) == 0) {
    // Never through a link, into a pipe or onto a device: settings are a
    // plain file of their own.
    if (!S_ISREG(info.st_mode)) {
      ThrowWriteError(fileName, QStringLiteral("the existing file cannot be read (%1)").arg(NotAFile(info.st_mode)));
    }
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
  // Whole or not at all, as every output.
  try {
    WriteWholeFile(LocalName(fileName), TOutputRules{.Overwrite = true}, text.data(), text.size());
  } catch (const EOutputError& e) {
    // The reason alone: the file is named once, as the player names it.
    std::string reason = e.what();
    const size_t colon = reason.find("\": ");
    if (colon != std::string::npos) reason.erase(0, colon + 3);
    ThrowWriteError(fileName, QString::fromLocal8Bit(reason.c_str()));
  }
}

}  // namespace tvr
