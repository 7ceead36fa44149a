#include "Platform/LibraryPath.h"

#include "Platform/FileIO.h"

#include <QList>

#include <algorithm>

namespace wenk::LibraryPath {

bool isPlainName(QStringView name)
{
    if (name.isEmpty() || name.startsWith(u'.')) return false;
    // Every file a folder scan meets passes here: plain ASCII is told apart
    // without a character table or a copy.
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u == u'/') return false;
        if (u < 0x80 ? (u < 0x20 || u == 0x7f) : c.category() == QChar::Other_Control) return false;
    }
    // No name of at most a third of the limit's characters can exceed it.
    return name.size() * 3 <= FileIO::maxNameBytes || name.toUtf8().size() <= FileIO::maxNameBytes;
}

bool isLibraryPath(QStringView path)
{
    if (path.isEmpty()) return true;
    for (const QStringView part : path.tokenize(u'/'))
        if (!isPlainName(part)) return false;
    return true;
}

} // namespace wenk::LibraryPath
