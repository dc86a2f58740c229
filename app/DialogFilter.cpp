/*
 * Regroups a '|'-separated filter string into Qt's form by walking its parts in pairs.
 */
#include "app/DialogFilter.h"

#include <QStringList>

namespace tvr {

QString QtFileFilter(const QString& pipeFilter) {
  const QStringList parts = pipeFilter.split(u'|');
  QStringList filters;
  // A last description without patterns is dropped. "Text|*.txt; *.md|All|*.*" gives "Text (*.txt
  // *.md);;All (*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == u"*.*") pattern = QStringLiteral("*");
    }
    filters.append(parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')');
  }
  return filters.join(QStringLiteral(";;"));
}

}  // namespace tvr
