#include "Model/LinkPath.h"

#include <QDir>
#include <QStringDecoder>
#include <QStringList>

#include <pwd.h>
#include <unistd.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace wenk::LinkPath {

namespace {

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// "~" or "~/x" in the user's home folder, "~name/x" in that user's; nothing
// when the user is unknown, so that a link never resolves against whatever
// the working folder happens to be.
std::optional<QString> expandingTilde(const QString &path)
{
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, slash < 0 ? -1 : slash - 1);
    const QString rest = slash < 0 ? QString() : path.sliced(slash);
    if (user.isEmpty()) return QDir::homePath() + rest;

    const QByteArray name = user.toLocal8Bit();
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd *found = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found
        || !found->pw_dir)
        return std::nullopt;
    return QString::fromLocal8Bit(found->pw_dir) + rest;
}

// "." removed and ".." taken back against the components before it; ".."
// above the root stays at the root.
QString standardizedPath(const QString &absolutePath)
{
    return QDir::cleanPath(absolutePath);
}

QStringList components(const QString &absolutePath)
{
    QStringList parts {u"/"_s};
    parts.append(standardizedPath(absolutePath).split(u'/', Qt::SkipEmptyParts));
    return parts;
}

} // namespace

std::optional<QString> removingPercentEncoding(QStringView text)
{
    if (!text.contains(u'%')) return text.toString();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        if (text[i] != u'%') {
            qsizetype end = i;
            while (end < text.size() && text[end] != u'%') ++end;
            bytes.append(text.sliced(i, end - i).toUtf8());
            i = end;
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt; // fewer than two digits follow
        const int high = hexValue(text[i + 1].unicode()), low = hexValue(text[i + 2].unicode());
        if (high < 0 || low < 0) return std::nullopt;
        bytes.append(char(high * 16 + low));
        i += 3;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

std::optional<QString> resolve(const QString &link, const std::optional<QString> &noteFilePath)
{
    if (link.contains(u"://") || link.startsWith(u"mailto:") || link.startsWith(u'#')) return std::nullopt;
    const QString target = link.left(link.indexOf(u'#')); // the whole link when it has no fragment
    // An empty target names no file (the note's own folder is not a link target).
    if (target.isEmpty()) return std::nullopt;
    const QString path = removingPercentEncoding(target).value_or(target);

    if (path.startsWith(u'/')) return standardizedPath(path);
    if (path.startsWith(u'~')) {
        const auto expanded = expandingTilde(path);
        if (!expanded || !expanded->startsWith(u'/')) return std::nullopt;
        return standardizedPath(*expanded);
    }
    if (!noteFilePath) return std::nullopt;
    const QString folder = noteFilePath->left(noteFilePath->lastIndexOf(u'/'));
    return standardizedPath(folder + u'/' + path);
}

std::optional<QString> resolve(const QUrl &link, const std::optional<QString> &noteFilePath)
{
    if (link.isLocalFile()) {
        // "file://host/x" names a file of another machine, not "/host/x" here.
        if (link.host().isEmpty()) return standardizedPath(link.toLocalFile());
        if (link.host().compare(u"localhost"_s, Qt::CaseInsensitive) != 0) return std::nullopt;
        return standardizedPath(link.path(QUrl::FullyDecoded));
    }
    if (!link.scheme().isEmpty()) return std::nullopt;
    return resolve(link.toString(QUrl::FullyEncoded), noteFilePath);
}

std::optional<QString> resolve(const QVariant &link, const std::optional<QString> &noteFilePath)
{
    switch (link.typeId()) {
    case QMetaType::QUrl: return resolve(link.toUrl(), noteFilePath);
    case QMetaType::QString: return resolve(link.toString(), noteFilePath);
    default: return std::nullopt;
    }
}

QString relative(const QString &fromFolder, const QString &toFile)
{
    const QStringList folder = components(fromFolder), file = components(toFile);
    qsizetype common = 0;
    // The file's own name never counts as shared.
    while (common < folder.size() && common < file.size() - 1 && folder[common] == file[common]) ++common;
    QStringList parts;
    for (qsizetype i = common; i < folder.size(); ++i) parts.append(u".."_s);
    parts.append(file.sliced(common));
    return parts.join(u'/');
}

QString encode(QStringView path)
{
    QString out;
    out.reserve(path.size() + 8);
    // resolve() reads a leading "~" as a home folder; "./" keeps a file of
    // that name in the link's own folder.
    if (path.startsWith(u'~')) out += u"./";
    for (QChar c : path) {
        switch (c.unicode()) {
        case u' ': out += u"%20"; break;
        case u'(': out += u"%28"; break;
        case u')': out += u"%29"; break;
        case u'<': out += u"%3C"; break;
        case u'>': out += u"%3E"; break;
        // resolve() decodes escapes and cuts at the first "#": escaping both
        // makes it find the named file again.
        case u'%': out += u"%25"; break;
        case u'#': out += u"%23"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace wenk::LinkPath
