#include "Platform/SafeOpener.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

using namespace Qt::StringLiterals;

namespace wenk::SafeOpener {

namespace {

Opener &installed()
{
    static Opener opener;
    return opener;
}

bool runsCode(const QFileInfo &file)
{
    constexpr QFile::Permissions exec = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    if (file.permissions() & exec) return true;
    if (file.suffix().compare(u"desktop"_s, Qt::CaseInsensitive) == 0) return true;
    // By name and by content: a script without an extension is still a script.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(file.absoluteFilePath());
    for (const QString &runnable : {u"application/x-executable"_s, u"application/x-shellscript"_s,
                                    u"application/x-desktop"_s})
        if (type.inherits(runnable)) return true;
    return false;
}

} // namespace

std::optional<QUrl> openableFile(const QString &path)
{
    if (path.isEmpty()) return std::nullopt;
    // The final target of any chain of links; empty when it does not exist.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) return std::nullopt;
    const QFileInfo file(target);
    if (file.isDir()) return QUrl::fromLocalFile(target);
    if (!file.isFile() || runsCode(file)) return std::nullopt;
    return QUrl::fromLocalFile(target);
}

std::optional<QUrl> openable(const QUrl &url)
{
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"file") {
        if (!url.host().isEmpty() && url.host() != u"localhost") return std::nullopt;
        return openableFile(url.toLocalFile());
    }
    if (scheme == u"http" || scheme == u"https") {
        if (url.host().isEmpty()) return std::nullopt;
        return url;
    }
    if (scheme == u"mailto") return url;
    return std::nullopt;
}

void setOpener(Opener opener)
{
    installed() = std::move(opener);
}

bool open(const QUrl &url)
{
    const auto target = openable(url);
    if (!target) return false;
    if (const Opener &opener = installed()) return opener(*target);
    return QDesktopServices::openUrl(*target);
}

} // namespace wenk::SafeOpener
