#pragma once
// File dialog filters written as "Description|patterns|Description|patterns"
// (patterns separated by ';'), turned into Qt's "Description (patterns)" list.

#include <QString>

namespace tvr {

// "*.*" becomes "*": on this system a file name need not contain a dot.
QString QtFileFilter(const QString& pipeFilter);

}  // namespace tvr
