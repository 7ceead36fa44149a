#include "Shell/LaunchPath.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// "scheme:" with a scheme of two letters or more: a one-letter one would be
// a relative name such as "a:b".
bool looksLikeURL(const QString &argument)
{
    const qsizetype colon = argument.indexOf(u':');
    if (colon < 2 || argument.startsWith(u'/')) return false;
    const QUrl url(argument, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() == colon;
}

} // namespace

bool isShareAddress(const QString &argument)
{
    return argument.trimmed().startsWith(u"wenk-share:"_s, Qt::CaseInsensitive);
}

QString absoluteLaunchArgument(const QString &argument, const QString &workingDirectory)
{
    if (argument.isEmpty()) return {};
    // A shared folder's address, well formed or not, is never a path.
    if (isShareAddress(argument)) return argument;
    if (looksLikeURL(argument)) {
        QUrl url(argument);
        const bool localHost = url.host().isEmpty() || url.host() == u"localhost"_s;
        if (!url.isLocalFile() || !localHost) return argument;
        // "file://localhost/x" is /x here, not a share named localhost.
        url.setHost({});
        return QDir::cleanPath(url.toLocalFile());
    }
    return QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(argument));
}

LaunchPath folderToOpen(const QString &argument, const QString &workingDirectory)
{
    if (argument.isEmpty()) return {{}, u"No folder was given to open."_s};
    const QString path = absoluteLaunchArgument(argument, workingDirectory);
    if (!path.startsWith(u'/'))
        return {{}, u"“%1” is not a local folder or file, so it can't be opened."_s.arg(argument)};
    const QFileInfo info(path);
    if (!info.exists()) return {{}, u"“%1” does not exist."_s.arg(path)};
    QString folder;
    if (info.isDir()) folder = path;
    else if (info.isFile()) folder = info.absolutePath();
    else return {{}, u"“%1” is neither a folder nor a file."_s.arg(path)};
    // Also through links and "..": the whole disk is never a library.
    if (QFileInfo(folder).canonicalFilePath() == u"/"_s)
        return {{}, u"The root folder “/” can't be opened as a library."_s};
    return {folder, {}};
}

} // namespace wenk
