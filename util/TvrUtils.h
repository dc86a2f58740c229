#pragma once
// Small helpers of the player window: where the program lives, opening an
// address with the desktop's default handler, and integer settings in an INI
// file. Each settings call opens and closes the file anew; nothing is cached.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>

namespace tvr {

// A settings file could not be written; what() says which file and why.
class EIniWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The directory of the running program, ending with '/'. Usable before the
// application object exists.
QString AppPath();

// Opens fileName (a web address or a file path, the latter relative to
// directory when not absolute) with the desktop's default handler. parameters
// cannot be passed to a default handler and are ignored. Returns whether a
// handler accepted it; the player itself ignores the result.
bool ShellOpen(const QString& fileName, const QString& parameters, const QString& directory);

// The integer under key in section, or def when the file is missing or
// unreadable (or larger than kMaxIniFileSize), the key is absent, or its text
// is not a decimal number.
int32_t ReadIniInteger(const QString& fileName, const QString& section, const QString& key, int32_t def);

// Sets key in section to value, keeping everything else in the file. The file
// is replaced atomically, so it is never left cut short. Throws EIniWriteError
// when the file cannot be written, or when it exists but cannot be read (it
// is then left as it is rather than replaced).
void WriteIniInteger(const QString& fileName, const QString& section, const QString& key, int32_t value);

// The text under key in section (UTF-8), or def as ReadIniInteger has it.
QString ReadIniString(const QString& fileName, const QString& section, const QString& key, const QString& def);
// Sets every key of values in section and removes every key of removed from
// it, in one write, as WriteIniInteger sets one; a value that cannot be one
// line throws EIniWriteError and nothing is written.
void WriteIniStrings(const QString& fileName, const QString& section, const QList<QPair<QString, QString>>& values,
                     const QStringList& removed = {});

}  // namespace tvr
