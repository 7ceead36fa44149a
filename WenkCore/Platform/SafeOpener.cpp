#include "Platform/SafeOpener.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace wenk::SafeOpener {

namespace {

Opener &installedOpener()
{
    static Opener opener;
    return opener;
}

Asker &installedAsker()
{
    static Asker asker;
    return asker;
}

// What content sniffing reads of a file: enough for every magic rule that
// tells a program from a document.
constexpr qsizetype sniffedBytes = 64 * 1024;

// The first bytes of a regular file, read without blocking: a file swapped
// for a FIFO since it was looked at gives nothing instead of a wait.
std::optional<QByteArray> leadingBytes(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes(sniffedBytes, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + done, std::size_t(bytes.size() - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += got;
    }
    ::close(fd);
    bytes.truncate(done);
    return bytes;
}

bool inheritsAny(const QMimeType &type, std::initializer_list<QString> names)
{
    for (const QString &name : names)
        if (type.inherits(name)) return true;
    return false;
}

// Types that run something when opened: programs, scripts, launchers.
bool isRunnable(const QMimeType &type)
{
    return inheritsAny(type, {u"application/x-executable"_s, u"application/x-shellscript"_s,
                              u"application/x-desktop"_s});
}

// The documents a desktop opens in a viewer or an editor, never as a program.
bool isPassive(const QMimeType &type)
{
    static const QSet<QString> exact = {
        u"text/plain"_s,         u"text/markdown"_s,     u"text/x-markdown"_s,         u"text/csv"_s,
        u"application/pdf"_s,    u"application/rtf"_s,   u"application/msword"_s,      u"application/vnd.ms-excel"_s,
        u"application/vnd.ms-powerpoint"_s,
    };
    const QString name = type.name();
    if (exact.contains(name)) return true;
    if (name.startsWith(u"image/"_s)) return !name.startsWith(u"image/svg"_s); // SVG may hold scripts
    if (name.startsWith(u"audio/"_s) || name.startsWith(u"video/"_s)) return true;
    return name.startsWith(u"application/vnd.oasis.opendocument."_s)
           || name.startsWith(u"application/vnd.openxmlformats-officedocument."_s);
}

// "a Java archive", "an HTML document": the type's own description.
QString withArticle(const QString &comment)
{
    if (comment.isEmpty()) return u"a file of an unknown kind"_s;
    const QString first = comment.section(u' ', 0, 0);
    const bool acronym = first.size() > 1 && first == first.toUpper();
    const QChar c = first.front().toUpper();
    // An acronym is read letter by letter: "an HTML", "an SVG", "a PDF".
    const bool vowelSound = acronym ? QStringView(u"AEFHILMNORSX").contains(c) : QStringView(u"AEIOU").contains(c);
    return (vowelSound ? u"an "_s : u"a "_s) + comment;
}

// Only the fields a mail program takes from a link to write a message; an
// attachment or a hidden copy never comes from a note.
QUrl mailAddress(const QUrl &url)
{
    QStringList kept;
    for (const QString &item : url.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts)) {
        const QString key = QUrl::fromPercentEncoding(item.section(u'=', 0, 0).toLatin1()).toLower();
        if (key == u"to" || key == u"cc" || key == u"subject" || key == u"body") kept.append(item);
    }
    QUrl safe = url;
    safe.setQuery(kept.isEmpty() ? QString() : kept.join(u'&'));
    safe.setFragment(QString());
    return safe;
}

Judgement judgeFile(const QString &path)
{
    Judgement refused;
    if (path.isEmpty()) return refused;
    // The final target of any chain of links; empty when it does not exist.
    const QString target = QFileInfo(path).canonicalFilePath();
    if (target.isEmpty()) return refused;
    const QFileInfo file(target);
    Judgement judgement{Verdict::refuse, QUrl::fromLocalFile(target), file.fileName(), {}};
    if (file.isDir()) {
        judgement.verdict = Verdict::open;
        judgement.kind = u"a folder"_s;
        return judgement;
    }
    if (!file.isFile()) return refused;
    constexpr QFile::Permissions exec = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    if (file.permissions() & exec) return refused;
    if (file.suffix().compare(u"desktop"_s, Qt::CaseInsensitive) == 0) return refused;
    const std::optional<QByteArray> bytes = leadingBytes(target);
    if (!bytes) return refused;
    // By name and by content: a script without an extension is still a
    // script, and a program named like a picture still a program.
    const QMimeDatabase types;
    const QMimeType byName = types.mimeTypeForFile(file.fileName(), QMimeDatabase::MatchExtension);
    const QMimeType byContent = types.mimeTypeForData(*bytes);
    if (isRunnable(byName) || isRunnable(byContent)) return refused;
    // Content that says nothing of its own (empty, unknown, the zip or text
    // a document is made of) agrees with a passive name.
    const bool contentAgrees = byContent.name() == u"application/x-zerosize"_s || isPassive(byContent)
                               || byName.inherits(byContent.name());
    judgement.verdict = isPassive(byName) && contentAgrees ? Verdict::open : Verdict::ask;
    // The question names what the name says it is, else what the content does.
    const QMimeType &described = !byName.isDefault() ? byName : byContent;
    judgement.kind = withArticle(described.isDefault() ? QString() : described.comment());
    return judgement;
}

} // namespace

Judgement judge(const QUrl &url)
{
    if (!url.isValid()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == u"file") {
        // A file on another machine is not read as one of this machine's.
        if (url.host().isEmpty()) return judgeFile(url.toLocalFile());
        if (url.host().compare(u"localhost"_s, Qt::CaseInsensitive) != 0) return {};
        return judgeFile(url.path(QUrl::FullyDecoded));
    }
    if (scheme == u"http" || scheme == u"https") {
        if (url.host().isEmpty()) return {};
        return {Verdict::open, url, {}, u"a web page"_s};
    }
    if (scheme == u"mailto") return {Verdict::open, mailAddress(url), {}, u"a mail address"_s};
    return {};
}

std::optional<QUrl> openableFile(const QString &path)
{
    const Judgement judgement = judgeFile(path);
    if (judgement.verdict != Verdict::open) return std::nullopt;
    return judgement.target;
}

std::optional<QUrl> openable(const QUrl &url)
{
    const Judgement judgement = judge(url);
    if (judgement.verdict != Verdict::open) return std::nullopt;
    return judgement.target;
}

void setOpener(Opener opener)
{
    installedOpener() = std::move(opener);
}

void setAsker(Asker asker)
{
    installedAsker() = std::move(asker);
}

QString question(const Judgement &judgement)
{
    return u"Open “%1”?"_s.arg(judgement.name);
}

QString questionDetail(const Judgement &judgement)
{
    return u"It is %1 and may run a program."_s.arg(judgement.kind);
}

namespace {

bool handOver(const QUrl &target)
{
    if (const Opener &opener = installedOpener()) return opener(target);
    return QDesktopServices::openUrl(target);
}

} // namespace

bool open(const QUrl &url)
{
    const Judgement judgement = judge(url);
    switch (judgement.verdict) {
    case Verdict::open: return handOver(judgement.target);
    case Verdict::refuse: return false;
    case Verdict::ask: break;
    }
    const Asker &asker = installedAsker();
    if (!asker) return false;
    const QUrl target = judgement.target;
    asker(judgement, [target](bool agreed) {
        if (agreed) handOver(target);
    });
    return true;
}

} // namespace wenk::SafeOpener
